# Run at build time (cmake -D PAGE=... -D TEXT=... -P manual_text.cmake):
# sets the manual page PAGE as plain text into TEXT, for systems without a
# manual page reader. Lines end in CR LF, which every Windows editor reads.
find_program(GROFF groff)
if(NOT GROFF)
  message(FATAL_ERROR "groff is needed to set the manual page as text (Debian: groff-base)")
endif()
# ASCII only, without the overstrikes and escapes of bold and underline.
execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou ${PAGE}
                OUTPUT_VARIABLE text RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
  message(FATAL_ERROR "groff cannot set ${PAGE}: ${errors}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${TEXT} "${text}")
