# Linked statically, so that the programs run under Wine without MinGW's DLLs beside them. The
# link line also ends static: the ODBC import library otherwise switches it back to dynamic before
# the C++ runtime, which would then be looked for as DLLs.
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G Ninja
          -D CMAKE_TOOLCHAIN_FILE=${SOURCE}/cmake/mingw-w64.cmake -D CMAKE_BUILD_TYPE=Release
          -D CMAKE_EXE_LINKER_FLAGS=-static -D CMAKE_LINK_SEARCH_END_STATIC=ON
          -D QUILLMARK_GUI=OFF
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the Windows build failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the Windows build failed")
endif()
