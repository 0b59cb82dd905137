# Turns the published numeric tables of data/ into C++ initialiser lists in the build tree, so the
# numbers are compiled in exactly as published and never typed by hand. Runs at configure time;
# editing a table re-runs the configuration. A table with the wrong count of numbers stops the
# configuration with the file's name, the expected and the found count.

# Writes `output` with the numbers of every data line of `input` (lines starting with '#' are
# comments), as comma-separated double literals. Fails unless there are exactly `count` numbers.
function(rarazo_embed_table input output count)
    file(STRINGS "${input}" lines)
    set(numbers "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^[ \t]*#" OR line MATCHES "^[ \t]*$")
            continue()
        endif()
        string(REGEX MATCHALL "[^ \t]+" values "${line}")
        list(APPEND numbers ${values})
    endforeach()
    _rarazo_write_numbers("${input}" "${output}" "${count}" "${numbers}")
endfunction()

# Like rarazo_embed_table for a file whose data lines are `table row numbers...`: keeps the
# numbers of the lines whose first word is `table`, in file order.
function(rarazo_embed_named_table input table output count)
    file(STRINGS "${input}" lines)
    set(numbers "")
    foreach(line IN LISTS lines)
        string(REGEX MATCHALL "[^ \t]+" words "${line}")
        list(LENGTH words n)
        if(n LESS 3)
            continue()
        endif()
        list(GET words 0 first)
        if(NOT first STREQUAL table)
            continue()
        endif()
        list(SUBLIST words 2 -1 values)
        list(APPEND numbers ${values})
    endforeach()
    _rarazo_write_numbers("${input}" "${output}" "${count}" "${numbers}")
endfunction()

function(_rarazo_write_numbers input output count numbers)
    set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${input}")
    list(LENGTH numbers found)
    if(NOT found EQUAL count)
        message(FATAL_ERROR "${input}: expected ${count} numbers, found ${found}")
    endif()
    foreach(value IN LISTS numbers)
        if(NOT value MATCHES "^[-+]?[0-9]*\\.?[0-9]+([eE][-+]?[0-9]+)?$")
            message(FATAL_ERROR "${input}: '${value}' is not a number")
        endif()
    endforeach()
    list(JOIN numbers ",\n" body)
    file(RELATIVE_PATH source "${CMAKE_SOURCE_DIR}" "${input}")
    set(text "// Generated at configure time from ${source}; do not edit.\n${body}\n")
    # Rewrite only on change, so that a re-configuration does not recompile the tables' users.
    if(EXISTS "${output}")
        file(READ "${output}" old)
        if(old STREQUAL text)
            return()
        endif()
    endif()
    file(WRITE "${output}" "${text}")
endfunction()
