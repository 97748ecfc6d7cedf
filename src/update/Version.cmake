# The tool's version, in the one place it is written: the window's version
# label, the executable's version resource and the release package's name
# all take it from here (through the generated update/Version.h).
set(BIOSUPDATE_VERSION 4.00.01)
