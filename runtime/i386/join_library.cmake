# Joins a library's objects into one relocatable object with a map, for the
# code-range table: cmake -DLINKER= -DOBJCOPY= -DRENAME= -DOUTPUT= -DMAP=
# -DSTUBS=a.o|b.o -DBODIES=c.o|d.o -P join_library.cmake. Each body is renamed
# (NAME to __body_NAME for the exported functions) before the join, so that the
# bodies' calls of each other and the stubs' calls of the bodies meet.
string(REPLACE "|" ";" STUBS "${STUBS}")
string(REPLACE "|" ";" BODIES "${BODIES}")
get_filename_component(renamed_dir ${OUTPUT}.bodies ABSOLUTE)
file(REMOVE_RECURSE ${renamed_dir})
file(MAKE_DIRECTORY ${renamed_dir})
set(renamed)
foreach(body ${BODIES})
  get_filename_component(name ${body} NAME)
  execute_process(COMMAND ${OBJCOPY} --redefine-syms=${RENAME} ${body} ${renamed_dir}/${name}
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "objcopy failed on ${body}")
  endif()
  list(APPEND renamed ${renamed_dir}/${name})
endforeach()
execute_process(COMMAND ${LINKER} -m elf_i386 -r -o ${OUTPUT} -Map ${MAP} ${STUBS} ${renamed}
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "the join of ${OUTPUT} failed")
endif()
