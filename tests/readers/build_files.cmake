# Writes the default tree with the built-in leaf as .glb, .gltf and .obj, and as .glb with a skin,
# with wind data and with levels of detail, into an empty DIR, for the outside readers to import:
#   cmake -DSYLVEK=PATH -DDIR=PATH -P build_files.cmake
foreach(variable SYLVEK DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "build_files.cmake needs -D${variable}=...")
  endif()
endforeach()
# Empty first, so no image an earlier build left beside the files can stand in for a missing one.
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
execute_process(
  COMMAND ${SYLVEK} build --leaf builtin -o ${DIR}/tree.glb -o ${DIR}/tree.gltf -o ${DIR}/tree.obj
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "sylvek build exited with ${result}")
endif()
execute_process(COMMAND ${SYLVEK} build --leaf builtin --skin -o ${DIR}/tree-skin.glb
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "sylvek build --skin exited with ${result}")
endif()
execute_process(COMMAND ${SYLVEK} build --leaf builtin --wind -o ${DIR}/wind.glb
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "sylvek build --wind exited with ${result}")
endif()
# With levels of detail, a file of its own: glTF only.
execute_process(COMMAND ${SYLVEK} build --leaf builtin --lod 4 -o ${DIR}/tree_lod.glb
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "sylvek build --lod 4 exited with ${result}")
endif()
# Everything a game engine asks for in one file: levels, wind, a skin and colliders.
execute_process(COMMAND ${SYLVEK} build --leaf builtin --lod 4 --wind --skin --colliders
                        -o ${DIR}/tree-game.glb
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "sylvek build --lod 4 --wind --skin --colliders exited with ${result}")
endif()
