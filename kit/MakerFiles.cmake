# The board maker's programs and files, by their place in the kit folder (the
# tool's folder). The tool runs them but we do not ship them: the release
# package lists them for the board maker, and our kits hold the board
# simulator's stand-ins in their places.
# This is the one description of them: the kit layouts, BoardMakerFiles.txt
# and the update run (the generated update/MakerFiles.h, namespace maker) all
# take their names from here.
# Each entry: place|stand-in (a simulator target, or a file in simulator/)|what it is|name in the run
set(KIT_MAKER_FILES
  "Tool/QoUpIo/QoUpIoIns.exe|sim_QoUpIoIns|the I/O driver installer, run first on every update|DriverInstaller"
  "Tool/Romgate.exe|sim_Romgate|the ROM tool: reads the board's model, checks a BIOS file (answers in BIOSInfo.ini) and flashes it|RomTool"
  "FWUpdLcl.exe|sim_FWUpdLcl|Intel's ME update tool for 32-bit Windows|MeUpdateTool"
  "FWUpdLcl64.exe|sim_FWUpdLcl64|Intel's ME update tool for 64-bit Windows|MeUpdateTool64"
  "Mefw.BIN|Mefw.BIN|the ME firmware image delivered with the tool|MeImage"
  "Mefw5M.BIN|Mefw5M.BIN|the ME firmware image used with a BIOS file above 10,000,000 bytes|MeImageLarge"
  "fwprobe.bat|fwprobe.bat|the ME version probe for 32-bit Windows: writes version_file and version_fw into the tool's folder|MeProbe"
  "fwprobe64.bat|fwprobe64.bat|the ME version probe for 64-bit Windows: writes version_file and version_fw into the tool's folder|MeProbe64"
)
# What the run says to them and reads from them: name in the run|text
set(KIT_MAKER_TERMS
  "RomInfoSwitch|-GetROMInfo"
  "FileInfoSwitch|-GetFileInfo"
  "FlashSwitch|-FlashBIOS"
  "RomAnswerFile|BIOSInfo.ini"
  "MeImageSwitch|-f"
  "DeliveredVersionFile|version_file"
  "InstalledVersionFile|version_fw"
)
