# Fails when a source file of src/ includes a header of a layer above its own, or when one
# marketplace's folder includes another's. Run by the build: cmake -DSRC=<src> -P CheckLayers.cmake
#
# Layers, bottom up, and what each may include besides itself:
#   net                    -
#   core                   net
#   store                  core net
#   connectors (the seam)  store core net
#   connectors/<name>      connectors store core net (never another marketplace)
#   desk sched sync        each other, connectors (the seam only) store core net
#   update                 core net
#   app                    everything but the windows
#   windows, */ui, app's windows   everything

function(layer_of path out)
  if(path MATCHES "/ui/" OR path MATCHES "^windows/")
    set(${out} ui PARENT_SCOPE)
  elseif(path MATCHES "^app/(main|MainWindow|Alerts|Icons)\\.")
    set(${out} ui PARENT_SCOPE)
  elseif(path MATCHES "^connectors/([^/]+)/")
    set(${out} "market:${CMAKE_MATCH_1}" PARENT_SCOPE)
  elseif(path MATCHES "^(desk|sched|sync)/")
    set(${out} flow PARENT_SCOPE)
  elseif(path MATCHES "^connectors/")
    set(${out} seam PARENT_SCOPE)
  elseif(path MATCHES "^([a-z]+)/")
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  else()
    set(${out} other PARENT_SCOPE)
  endif()
endfunction()

set(rank_net 0)
set(rank_core 1)
set(rank_store 2)
set(rank_seam 3)
set(rank_market 4)
set(rank_flow 4)
set(rank_app 5)
set(rank_update 4)
set(rank_ui 6)

function(rank_of layer out)
  if(layer MATCHES "^market:")
    set(${out} ${rank_market} PARENT_SCOPE)
  elseif(DEFINED rank_${layer})
    set(${out} ${rank_${layer}} PARENT_SCOPE)
  else()
    set(${out} 6 PARENT_SCOPE)
  endif()
endfunction()

get_filename_component(SRC "${SRC}" ABSOLUTE)
file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/*.cpp ${SRC}/*.h)
set(errors "")
foreach(file ${files})
  layer_of(${file} from)
  rank_of(${from} from_rank)
  file(STRINGS ${SRC}/${file} lines REGEX "^#include \"")
  foreach(line ${lines})
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
    if(NOT EXISTS ${SRC}/${header})
      continue() # a file next to it or outside src/
    endif()
    layer_of(${header} to)
    rank_of(${to} to_rank)
    set(bad FALSE)
    if(to_rank GREATER from_rank)
      set(bad TRUE)
    elseif(to_rank EQUAL from_rank AND NOT from STREQUAL to)
      set(bad TRUE) # two marketplaces, or a marketplace and the flow
    endif()
    if(bad)
      string(APPEND errors "  ${file} (${from}) includes ${header} (${to})\n")
    endif()
  endforeach()
endforeach()
if(errors)
  message(FATAL_ERROR "Includes that run up a layer:\n${errors}")
endif()
