# Builds the Debian package into OUTPUT afresh: cmake -DCPACK=… -DCONFIG=…/CPackConfig.cmake -DOUTPUT=… -P this.
file(REMOVE_RECURSE ${OUTPUT})
execute_process(COMMAND ${CPACK} -G DEB --config ${CONFIG} -B ${OUTPUT} COMMAND_ERROR_IS_FATAL ANY)
file(GLOB _packages ${OUTPUT}/*.deb)
list(LENGTH _packages _count)
if(NOT _count EQUAL 1)
  message(FATAL_ERROR "expected one package in ${OUTPUT}, found: ${_packages}")
endif()
