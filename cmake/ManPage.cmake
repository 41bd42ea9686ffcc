# Writes the manual page vantrel(1) from the program's own --help, so the two never differ:
#   cmake -DPROGRAM=<vantrel> -DVERSION=<x.y.z> -DOUTPUT=<vantrel.1> -P ManPage.cmake
# The usage lines become SYNOPSIS, the paragraph that starts with "options" OPTIONS, the one
# that starts with "exit status" EXIT STATUS, the rest DESCRIPTION; each paragraph keeps its
# lines as --help lays them out.
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed: ${status}")
endif()

# roff: a backslash is written \e, a minus (of an option) \-; a line that starts with "." or
# "'" would be a request.
string(REPLACE "\\" "\\e" help "${help}")
string(REPLACE "-" "\\-" help "${help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
string(REGEX REPLACE "\n+$" "" help "${help}")
# One list item per paragraph (a semicolon would split an item, so it is kept aside).
string(REPLACE ";" "@SEMICOLON@" help "${help}")
string(REPLACE "\n\n" ";" paragraphs "${help}")

set(synopsis "")
set(description "")
set(options "")
set(exit_status "")
foreach(paragraph IN LISTS paragraphs)
  string(REPLACE "@SEMICOLON@" ";" paragraph "${paragraph}")
  set(block ".nf\n${paragraph}\n.fi\n")
  if(paragraph MATCHES "^usage: ")
    string(REGEX REPLACE "^usage: " "" paragraph "${paragraph}")
    string(REGEX REPLACE "\n +" "\n" paragraph "${paragraph}")
    string(APPEND synopsis ".nf\n${paragraph}\n.fi\n")
  elseif(paragraph MATCHES "^options")
    string(APPEND options "${block}")
  elseif(paragraph MATCHES "^exit status")
    string(APPEND exit_status "${block}")
  else()
    if(description)
      string(APPEND description ".PP\n")
    endif()
    string(APPEND description "${block}")
  endif()
endforeach()

file(WRITE ${OUTPUT}
     ".TH VANTREL 1 \"\" \"Vantrel ${VERSION}\" \"User Commands\"\n"
     ".SH NAME\n"
     "vantrel \\- download HTTP Live Streaming (M3U8) video and merge it into one MP4\n"
     ".SH SYNOPSIS\n${synopsis}"
     ".SH DESCRIPTION\n${description}"
     ".SH OPTIONS\n${options}"
     ".SH \"EXIT STATUS\"\n${exit_status}")
