# Builds the stb_vorbis header that chimewell compiles: Debian's stb_vorbis.h
# with our mends applied. Each file in stb_vorbis_mends/ (applied in the
# order of their names) is one mend: comment lines starting with '#', then
# one or more pairs
#
#   @@ before
#   <text as it stands in the header>
#   @@ after
#   <text that replaces it>
#   @@ end
#
# A before-text must occur exactly once in the header as the earlier mends
# left it; otherwise configuring fails and names the mend, so a changed
# library is never built unmended.
#
#   qx_mend_stb_vorbis(<installed header> <output header>)

function(qx_stb_vorbis_mend_fail mend message)
  message(FATAL_ERROR "stb_vorbis mend ${mend} no longer applies to ${QX_STB_VORBIS_HEADER}: ${message}")
endfunction()

# Counts the occurrences of `needle` in `haystack` into `out`.
function(qx_count_occurrences haystack needle out)
  set(count 0)
  string(LENGTH "${needle}" needle_length)
  set(rest "${haystack}")
  while(TRUE)
    string(FIND "${rest}" "${needle}" at)
    if(at EQUAL -1)
      break()
    endif()
    math(EXPR count "${count} + 1")
    math(EXPR after "${at} + ${needle_length}")
    string(SUBSTRING "${rest}" ${after} -1 rest)
  endwhile()
  set(${out} ${count} PARENT_SCOPE)
endfunction()

# Takes the text between `marker` and the next "@@ " line of `text`, from
# index `from`: sets <prefix>_text and <prefix>_end (index after it), or
# <prefix>_end to -1 when `marker` is not there and to -2 when no "@@ "
# line closes its section.
function(qx_mend_section text from marker prefix)
  string(SUBSTRING "${text}" ${from} -1 rest)
  string(FIND "${rest}" "${marker}\n" at)
  if(at EQUAL -1)
    set(${prefix}_end -1 PARENT_SCOPE)
    return()
  endif()
  string(LENGTH "${marker}\n" marker_length)
  math(EXPR body_start "${at} + ${marker_length}")
  string(SUBSTRING "${rest}" ${body_start} -1 body)
  string(FIND "${body}" "\n@@ " body_length)
  if(body_length EQUAL -1)
    set(${prefix}_end -2 PARENT_SCOPE)
    return()
  endif()
  string(SUBSTRING "${body}" 0 ${body_length} section)
  math(EXPR end "${from} + ${body_start} + ${body_length} + 1")
  set(${prefix}_text "${section}" PARENT_SCOPE)
  set(${prefix}_end ${end} PARENT_SCOPE)
endfunction()

function(qx_mend_stb_vorbis installed output)
  set(QX_STB_VORBIS_HEADER ${installed})
  if(NOT EXISTS ${installed})
    message(FATAL_ERROR "stb_vorbis.h not found at ${installed} (Debian package libstb-dev)")
  endif()
  file(READ ${installed} header)
  # CONFIGURE_DEPENDS: a mend added or taken away configures again.
  file(GLOB mends CONFIGURE_DEPENDS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/stb_vorbis_mends/*.mend)
  list(SORT mends)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${installed} ${mends})
  foreach(mend_file IN LISTS mends)
    get_filename_component(mend ${mend_file} NAME)
    file(READ ${mend_file} mend_text)
    set(position 0)
    set(pairs 0)
    while(TRUE)
      qx_mend_section("${mend_text}" ${position} "@@ before" before)
      if(before_end EQUAL -1)
        break()
      elseif(before_end EQUAL -2)
        qx_stb_vorbis_mend_fail(${mend} "a '@@ before' section is not closed")
      endif()
      qx_mend_section("${mend_text}" ${before_end} "@@ after" after)
      if(after_end LESS 0)
        qx_stb_vorbis_mend_fail(${mend} "a '@@ before' section has no '@@ after' section")
      endif()
      qx_count_occurrences("${header}" "${before_text}" occurrences)
      if(NOT occurrences EQUAL 1)
        string(REGEX MATCH "^[^\n]*" first_line "${before_text}")
        qx_stb_vorbis_mend_fail(${mend} "the text starting '${first_line}' occurs ${occurrences} times, not once")
      endif()
      string(REPLACE "${before_text}" "${after_text}" header "${header}")
      math(EXPR pairs "${pairs} + 1")
      set(position ${after_end})
    endwhile()
    if(pairs EQUAL 0)
      qx_stb_vorbis_mend_fail(${mend} "it holds no '@@ before' section")
    endif()
  endforeach()
  file(WRITE ${output}.new "${header}")
  file(COPY_FILE ${output}.new ${output} ONLY_IF_DIFFERENT)
  file(REMOVE ${output}.new)
endfunction()
