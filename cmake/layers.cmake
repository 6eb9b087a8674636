# The include check of the layers: a file of src/<layer>/ may include the headers of its own
# layer and of the layers below it, never those of a layer above. The check runs at every
# build, before the first library compiles; an upward include stops the build with one line
# per include. Every header of include/vorlo/ has its layer here (or none: the shared
# records); a new header must be added.
#
# As a script (cmake -P): ROOT is the source tree, LAYERS the layers lowest first.

set(VORLO_HEADER_LAYERS
  "modules:epconf.h,hostpath.h,ptpack.h,unpack.h,container.h"
  "chipset:chipset.h"
  "cpu:cpu.h,bus.h"
  "amigaos:amigaos.h"
  "host:host.h,host_area.h"
  "engine:engine.h,audio.h,wav.h,flac.h,play.h,output.h,config.h,load.h,song.h,signals.h,resample.h"
  "tools:tools.h,disasm.h"
  "cli:commands.h,terminal.h"
  "none:machine.h,memmap.h")

function(vorlo_check_layers layers)
  add_custom_target(vorlo_layer_check ALL
    COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR} "-DLAYERS=${layers}" -P ${CMAKE_SOURCE_DIR}/cmake/layers.cmake
    COMMENT "Checking the includes against the layers" VERBATIM)
  string(REPLACE "," ";" list "${layers}")
  foreach(layer ${list})
    add_dependencies(vorlo_${layer} vorlo_layer_check)
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  string(REPLACE "," ";" layers "${LAYERS}")
  # header name -> layer
  foreach(entry ${VORLO_HEADER_LAYERS})
    string(REPLACE ":" ";" parts "${entry}")
    list(GET parts 0 layer)
    list(GET parts 1 names)
    string(REPLACE "," ";" names "${names}")
    foreach(h ${names})
      set(header_layer_${h} ${layer})
    endforeach()
  endforeach()
  set(failures 0)
  set(index 0)
  foreach(layer ${layers})
    set(layer_index_${layer} ${index})
    math(EXPR index "${index} + 1")
  endforeach()
  file(GLOB known RELATIVE ${ROOT}/include/vorlo ${ROOT}/include/vorlo/*.h)
  foreach(h ${known})
    if(NOT DEFINED header_layer_${h})
      message(SEND_ERROR "layers: include/vorlo/${h} has no layer (add it to cmake/layers.cmake)")
      math(EXPR failures "${failures} + 1")
    endif()
  endforeach()
  foreach(layer ${layers})
    file(GLOB_RECURSE files ${ROOT}/src/${layer}/*.cpp ${ROOT}/src/${layer}/*.h)
    foreach(f ${files})
      file(STRINGS ${f} lines REGEX "^#include \"")
      foreach(line ${lines})
        string(REGEX REPLACE "^#include \"([^\"]*)\".*" "\\1" inc "${line}")
        set(to "")
        if(inc MATCHES "^vorlo/(.*)$")
          set(h ${CMAKE_MATCH_1})
          if(DEFINED header_layer_${h})
            set(to ${header_layer_${h}})
          endif()
        elseif(inc MATCHES "^([a-z]+)/")
          set(to ${CMAKE_MATCH_1})
        endif()
        if(to AND NOT to STREQUAL "none" AND DEFINED layer_index_${to})
          if(layer_index_${to} GREATER layer_index_${layer})
            file(RELATIVE_PATH rel ${ROOT} ${f})
            message(SEND_ERROR "layers: ${rel} includes ${inc} of the higher layer ${to}")
            math(EXPR failures "${failures} + 1")
          endif()
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(failures GREATER 0)
    message(FATAL_ERROR "layers: ${failures} include(s) against the layer order ${LAYERS}")
  endif()
endif()
