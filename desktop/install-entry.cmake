# Writes the desktop entry into the install, its Exec naming the installed
# program; quoted, with \ " ` $ escaped and every \ then doubled, when the
# path needs it. Set by the install rule: CINEDEX_ENTRY (the entry as built)
# and CINEDEX_PROGRAM_DIR (the program folder under the prefix).
set(_program "${CMAKE_INSTALL_PREFIX}/${CINEDEX_PROGRAM_DIR}/cinedex")
if(NOT _program MATCHES "^[A-Za-z0-9/._+-]+$")
    string(REGEX REPLACE "([\\\\\"`$])" "\\\\\\1" _program "${_program}")
    string(REPLACE "\\" "\\\\" _program "${_program}")
    string(REPLACE "%" "%%" _program "${_program}")
    set(_program "\"${_program}\"")
endif()
get_filename_component(_name "${CINEDEX_ENTRY}" NAME)
file(READ "${CINEDEX_ENTRY}" _entry)
string(REGEX MATCH "\nExec=[^\n]*" _exec "${_entry}")
string(REPLACE "${_exec}" "\nExec=${_program}" _entry "${_entry}")
set(_target "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/${_name}")
message(STATUS "Installing: ${_target}")
file(WRITE "${_target}" "${_entry}")
