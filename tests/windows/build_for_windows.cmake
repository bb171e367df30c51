execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G Ninja
          -D CMAKE_TOOLCHAIN_FILE=${SOURCE}/cmake/mingw-w64.cmake -D CMAKE_BUILD_TYPE=Release
          -D QUILLMARK_TESTS=OFF -D QUILLMARK_BENCH=OFF -D QUILLMARK_GUI=OFF
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the Windows build failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the Windows build failed")
endif()
