@echo off
rem fwprobe.bat (simulator): a stand-in for the board maker's ME version probe.
rem It has the simulated ME update tool beside it write version_file (the
rem version of the delivered image Mefw.BIN) and version_fw (the version of
rem the simulated board) into the current folder.
echo fwprobe.bat (simulator): a stand-in for the ME version probe. It touches no hardware.
if "%~1"=="" goto journal_plain
>>"%~dp0simulator.log" echo fwprobe.bat	%CD%	%*
goto probe
:journal_plain
>>"%~dp0simulator.log" echo fwprobe.bat	%CD%
:probe
"%~dp0FWUpdLcl.exe" -probe "%~dp0Mefw.BIN"
