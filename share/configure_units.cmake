# Runs at install time: writes the systemd user units from their templates, naming the
# executable under the prefix of this installation (a `cmake --install --prefix` included;
# DESTDIR is a staging root and not part of the path).
# Expects ORVANTA_UNIT_TEMPLATES (paths of *.in files), ORVANTA_UNIT_STAGING (output folder) and
# ORVANTA_BINDIR (the install's bin folder, absolute or relative to the prefix).
if(IS_ABSOLUTE "${ORVANTA_BINDIR}")
  set(binary "${ORVANTA_BINDIR}/Orvanta")
else()
  set(binary "${CMAKE_INSTALL_PREFIX}/${ORVANTA_BINDIR}/Orvanta")
endif()
# One quoted word for systemd's command line: its C-style escapes inside quotes and its
# specifier sign must not change the path.
string(REPLACE "\\" "\\\\" binary "${binary}")
string(REPLACE "\"" "\\\"" binary "${binary}")
string(REPLACE "%" "%%" binary "${binary}")
set(ORVANTA_BINARY "\"${binary}\"")
foreach(template IN LISTS ORVANTA_UNIT_TEMPLATES)
  get_filename_component(name "${template}" NAME_WLE)
  configure_file("${template}" "${ORVANTA_UNIT_STAGING}/${name}" @ONLY)
endforeach()
