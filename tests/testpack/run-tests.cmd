@echo off
rem The BIOSUpdate test pack: runs every test program of the pack and writes
rem results\admin\summary.txt (results\system\ with /system). Run it from an
rem elevated prompt (as administrator); README.txt beside it says more.
rem   run-tests.cmd            every test
rem   run-tests.cmd /system    the tests that must hold as SYSTEM (a scheduled task)
rem   run-tests.cmd /quick     a quick selection
"%~dp0RunTests.exe" %*
exit /b %ERRORLEVEL%
