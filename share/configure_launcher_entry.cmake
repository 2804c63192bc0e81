# Runs at install time: writes the launcher's autostart entry from its template, naming the
# executable under the prefix of this installation (a `cmake --install --prefix` included;
# DESTDIR is a staging root and not part of the path).
# Expects ORVANTA_LAUNCHER_ENTRY_TEMPLATE (the *.in file), ORVANTA_LAUNCHER_ENTRY_STAGING (output
# folder) and ORVANTA_BINDIR (the install's bin folder, absolute or relative to the prefix).
if(IS_ABSOLUTE "${ORVANTA_BINDIR}")
  set(binary "${ORVANTA_BINDIR}/OrvantaLauncher")
else()
  set(binary "${CMAKE_INSTALL_PREFIX}/${ORVANTA_BINDIR}/OrvantaLauncher")
endif()

# Desktop entry rules: Exec is a command line whose arguments are put in double quotes when they
# hold a reserved character, with ", `, $ and \ escaped inside the quotes; a literal % is written
# %%; then, as in every string value, each \ is written \\.
set(exec "${binary}")
if(exec MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "\"" "\\\"" exec "${exec}")
  string(REPLACE "`" "\\`" exec "${exec}")
  string(REPLACE "$" "\\$" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
string(REPLACE "%" "%%" exec "${exec}")
string(REPLACE "\\" "\\\\" exec "${exec}")
# TryExec is a plain string value (a path, not a command line).
string(REPLACE "\\" "\\\\" tryexec "${binary}")

set(ORVANTA_LAUNCHER_EXEC "${exec}")
set(ORVANTA_LAUNCHER_TRYEXEC "${tryexec}")
get_filename_component(name "${ORVANTA_LAUNCHER_ENTRY_TEMPLATE}" NAME_WLE)
configure_file("${ORVANTA_LAUNCHER_ENTRY_TEMPLATE}" "${ORVANTA_LAUNCHER_ENTRY_STAGING}/${name}" @ONLY)
