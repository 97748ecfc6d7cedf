# The board maker's programs and files, by their place in the kit folder (the
# tool's folder). The tool runs them but we do not ship them: the release
# package lists them for the board maker, and our kits hold the board
# simulator's stand-ins in their places.
# Each entry: place|stand-in (a simulator target, or a file in simulator/)|what it is
set(KIT_MAKER_FILES
  "Tool/QoUpIo/QoUpIoIns.exe|sim_QoUpIoIns|the I/O driver installer, run first on every update"
  "Tool/Romgate.exe|sim_Romgate|the ROM tool: reads the board's model, checks a BIOS file (answers in BIOSInfo.ini) and flashes it"
  "FWUpdLcl.exe|sim_FWUpdLcl|Intel's ME update tool for 32-bit Windows"
  "FWUpdLcl64.exe|sim_FWUpdLcl64|Intel's ME update tool for 64-bit Windows"
  "Mefw.BIN|Mefw.BIN|the ME firmware image delivered with the tool"
  "Mefw5M.BIN|Mefw5M.BIN|the ME firmware image used with a BIOS file above 10,000,000 bytes"
  "fwprobe.bat|fwprobe.bat|the ME version probe for 32-bit Windows: writes version_file and version_fw into the tool's folder"
  "fwprobe64.bat|fwprobe64.bat|the ME version probe for 64-bit Windows: writes version_file and version_fw into the tool's folder"
)
