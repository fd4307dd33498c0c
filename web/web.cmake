# The web edition, built with Emscripten (web/build.sh): included by
# CMakeLists.txt in place of the rest of it when the compiler is emcc.
#
# <build>/web/ holds the page, ready to open or to serve:
#   korvant.js          the command under Node, on the files of the current
#                       folder (node korvant.js KEYFILE [words])
#   korvant-engine.js   the same program as a module that runs in a memory
#                       file system, for the page and for scripts
#   korvant-worker.js   the engine inside the page's worker
#   index.html, page.js, page.css, examples.js, run_in_memory.js
# Both programs are one thread, with no signals, no locks and no prompt.

set(KORVANT_WEB_OUT ${CMAKE_BINARY_DIR}/web)

# Faults end a run by exceptions; the module is embedded in its script, so
# that one file is all a page or Node needs. The SSE2 line scanning of
# platform/file_reading.cpp becomes WebAssembly SIMD (9 % less time on
# 1,000,000 lines under Node).
target_compile_options(korvant_core PUBLIC -fwasm-exceptions -msimd128 -msse2)
target_link_options(korvant_core INTERFACE -fwasm-exceptions -sALLOW_MEMORY_GROWTH=1
  -sSINGLE_FILE=1 -sEXIT_RUNTIME=1
  "SHELL:--pre-js ${CMAKE_SOURCE_DIR}/web/engine_pre.js")

set_target_properties(korvant PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KORVANT_WEB_OUT}
  LINK_DEPENDS ${CMAKE_SOURCE_DIR}/web/engine_pre.js)
target_link_options(korvant PRIVATE -sENVIRONMENT=node -sNODERAWFS=1)

add_executable(korvant_engine driver/main.cpp)
target_link_libraries(korvant_engine PRIVATE korvant_core)
set_target_properties(korvant_engine PROPERTIES OUTPUT_NAME korvant-engine
  LINK_DEPENDS ${CMAKE_SOURCE_DIR}/web/engine_pre.js)
target_link_options(korvant_engine PRIVATE -sENVIRONMENT=web,worker,node -sMODULARIZE=1
  -sEXPORT_NAME=KorvantEngine -sINVOKE_RUN=0 -sEXPORTED_RUNTIME_METHODS=callMain,FS)

find_program(KORVANT_NODE NAMES node nodejs REQUIRED)
file(GLOB KORVANT_EXAMPLE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/examples/*/*)
set(korvant_page_sources web/index.html web/page.js web/page.css web/worker.js
  web/run_in_memory.js web/tools/bundle.js tests/golden/examples.map)
list(TRANSFORM korvant_page_sources PREPEND ${CMAKE_SOURCE_DIR}/)
add_custom_command(OUTPUT ${KORVANT_WEB_OUT}/korvant-worker.js ${KORVANT_WEB_OUT}/examples.js
  ${KORVANT_WEB_OUT}/index.html
  COMMAND ${KORVANT_NODE} ${CMAKE_SOURCE_DIR}/web/tools/bundle.js ${CMAKE_SOURCE_DIR}
    $<TARGET_FILE:korvant_engine> ${KORVANT_WEB_OUT}
  DEPENDS korvant_engine ${korvant_page_sources} ${KORVANT_EXAMPLE_FILES}
  COMMENT "Assembling the web page in ${KORVANT_WEB_OUT}")
add_custom_target(korvant_page ALL DEPENDS ${KORVANT_WEB_OUT}/korvant-worker.js)

# cmake --install puts the page (and the command for Node) in
# share/korvant/web.
include(GNUInstallDirs)
install(DIRECTORY ${KORVANT_WEB_OUT}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/korvant/web)

# Tests: the golden runs of web/tests/golden_table.txt through the command
# (web-node.*) and through the page's engine in memory (web-memory.*), and
# the page in Chromium (web.page, after npm ci in web/).
enable_testing()
set(korvant_node_command ${CMAKE_BINARY_DIR}/korvant-node)
set(korvant_memory_command ${CMAKE_BINARY_DIR}/korvant-memory)
file(CONFIGURE OUTPUT ${korvant_node_command} CONTENT
  "#!/bin/sh\nexec \"${KORVANT_NODE}\" \"${KORVANT_WEB_OUT}/korvant.js\" \"$@\"\n")
file(CONFIGURE OUTPUT ${korvant_memory_command} CONTENT
  "#!/bin/sh\nexec \"${KORVANT_NODE}\" \"${CMAKE_SOURCE_DIR}/web/tests/memory_command.js\" \"${KORVANT_WEB_OUT}\" \"$@\"\n")
file(CHMOD ${korvant_node_command} ${korvant_memory_command}
  PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/web/tests/golden_table.txt)
file(STRINGS ${CMAKE_SOURCE_DIR}/web/tests/golden_table.txt korvant_table_lines)
foreach(line ${korvant_table_lines})
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  string(REGEX MATCHALL "[^ \t]+" fields "${line}")
  list(GET fields 0 where)
  list(GET fields 1 sets)
  list(GET fields 2 name)
  set(case ${CMAKE_SOURCE_DIR}/${where}/${name})
  if(NOT IS_DIRECTORY ${case})
    message(FATAL_ERROR "web/tests/golden_table.txt: no golden case ${where}/${name}")
  endif()
  if(sets MATCHES "n")
    add_test(NAME web-node.${name} COMMAND ${CMAKE_SOURCE_DIR}/tests/golden/run_case.sh
      ${korvant_node_command} ${case} ${CMAKE_BINARY_DIR}/golden-node/${name})
  endif()
  if(sets MATCHES "m")
    add_test(NAME web-memory.${name} COMMAND ${CMAKE_SOURCE_DIR}/tests/golden/run_case.sh
      ${korvant_memory_command} ${case} ${CMAKE_BINARY_DIR}/golden-memory/${name})
  endif()
endforeach()
add_test(NAME web.page COMMAND ${KORVANT_NODE} ${CMAKE_SOURCE_DIR}/web/tests/page_test.js
  ${KORVANT_WEB_OUT} ${CMAKE_BINARY_DIR}/page-test)
set_tests_properties(web.page PROPERTIES TIMEOUT 300)
add_test(NAME web.install COMMAND ${CMAKE_SOURCE_DIR}/web/tests/install_test.sh ${CMAKE_BINARY_DIR})
