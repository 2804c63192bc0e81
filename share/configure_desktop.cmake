# Runs at install time: writes the desktop entry and the D-Bus service file of the review panel,
# naming the executable under the prefix of this installation (a `cmake --install --prefix`
# included; DESTDIR is a staging root and not part of the path).
# Expects ORVANTA_DESKTOP_TEMPLATES (paths of *.in files), ORVANTA_DESKTOP_STAGING (output
# folder) and ORVANTA_BINDIR (the install's bin folder, absolute or relative to the prefix).
if(IS_ABSOLUTE "${ORVANTA_BINDIR}")
  set(binary "${ORVANTA_BINDIR}/Orvanta")
else()
  set(binary "${CMAKE_INSTALL_PREFIX}/${ORVANTA_BINDIR}/Orvanta")
endif()

if(binary MATCHES "^[A-Za-z0-9/._+-]+$")
  set(desktop_exec "${binary}")
  set(dbus_exec "${binary}")
else()
  # Desktop entry: one double-quoted word with its reserved characters escaped, then the value
  # escapes of the file format and its field-code sign doubled.
  set(word "${binary}")
  string(REPLACE "\\" "\\\\" word "${word}")
  string(REPLACE "\"" "\\\"" word "${word}")
  string(REPLACE "`" "\\`" word "${word}")
  string(REPLACE "$" "\\$" word "${word}")
  set(word "\"${word}\"")
  string(REPLACE "\\" "\\\\" word "${word}")
  string(REPLACE "%" "%%" word "${word}")
  set(desktop_exec "${word}")
  # D-Bus service file: the bus splits Exec as a shell would; one single-quoted word.
  string(REPLACE "'" "'\\''" word "${binary}")
  set(dbus_exec "'${word}'")
endif()
string(REPLACE "\\" "\\\\" tryexec "${binary}")

foreach(template IN LISTS ORVANTA_DESKTOP_TEMPLATES)
  get_filename_component(name "${template}" NAME_WLE)
  if(name MATCHES "\\.desktop$")
    set(ORVANTA_EXEC "${desktop_exec}")
    set(ORVANTA_TRYEXEC "${tryexec}")
  else()
    set(ORVANTA_EXEC "${dbus_exec}")
  endif()
  configure_file("${template}" "${ORVANTA_DESKTOP_STAGING}/${name}" @ONLY)
endforeach()
