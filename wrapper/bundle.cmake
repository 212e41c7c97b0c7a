# Makes a built ZUQ.vst3 self-contained: Contents/Resources gets the engine
# library as talvoncore.so (run path $ORIGIN/lib), the kernel libraries it
# loads in Resources/lib, and the demo library (master configuration and
# data) beside it.
#   cmake -DMODULE=<ZUQ.vst3/Contents/x86_64-linux/ZUQ.so> -DENGINE=<talvoncore.so> -DKERNELS=<libs;...>
#         -DDEMO=<talvon-demo> -P bundle.cmake
get_filename_component(contents ${MODULE} DIRECTORY)
get_filename_component(contents ${contents} DIRECTORY)
set(res ${contents}/Resources)
file(MAKE_DIRECTORY ${res}/lib)
file(COPY_FILE ${ENGINE} ${res}/talvoncore.so ONLY_IF_DIFFERENT)
file(RPATH_SET FILE ${res}/talvoncore.so NEW_RPATH "$ORIGIN/lib")
foreach(lib IN LISTS KERNELS)
  get_filename_component(name ${lib} NAME)
  file(COPY_FILE ${lib} ${res}/lib/${name} ONLY_IF_DIFFERENT)
endforeach()
execute_process(COMMAND ${DEMO} ${res} COMMAND_ERROR_IS_FATAL ANY)
