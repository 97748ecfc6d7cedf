@echo off
rem fwprobe64.bat (simulator): a stand-in for the board maker's ME version probe.
rem It has the simulated ME update tool beside it write version_file (the
rem version of the delivered image Mefw.BIN) and version_fw (the version of
rem the simulated board) into the current folder.
echo fwprobe64.bat (simulator): a stand-in for the ME version probe. It touches no hardware.
rem The journal lies beside the board: in the kit, or where BIOSUPDATE_SIM_BOARD
rem names it when the tool runs this from its private copy.
setlocal
set "SIMKIT=%~dp0"
if defined BIOSUPDATE_SIM_BOARD set "SIMKIT=%BIOSUPDATE_SIM_BOARD%\"
if "%~1"=="" goto journal_plain
>>"%SIMKIT%simulator.log" echo fwprobe64.bat	%CD%	%*
goto probe
:journal_plain
>>"%SIMKIT%simulator.log" echo fwprobe64.bat	%CD%
:probe
"%~dp0FWUpdLcl64.exe" -probe "%~dp0Mefw.BIN"
