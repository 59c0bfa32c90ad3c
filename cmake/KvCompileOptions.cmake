# The compiler flags every build of the project shares, and those of the SIMD sources.

# Warnings are errors, in the project's build and in the standalone fuzz build alike.
macro(kv_strict_warnings)
  add_compile_options(-Wall -Wextra -Werror)
endmacro()

# Instruction sets above SSE2 never reach a SIMD source through compiler flags: the processor
# probes choose the forms at run time, and a form that needs no more than SSE2 must not pick up
# wider instructions from the compiler.
set(KV_SIMD_CEILING_OPTIONS "-mno-sse3;-mno-ssse3;-mno-sse4.1;-mno-sse4.2;-mno-avx")
# 32-bit x86 has no SSE2 baseline: its SIMD sources are compiled for MMX, SSE and SSE2.
set(KV_I686_SIMD_OPTIONS "-mmmx;-msse;-msse2;${KV_SIMD_CEILING_OPTIONS}")

# kv_simd_sources(FILE... [I686_ONLY FILE...]): the flags of a library's SIMD sources.  The
# files first named are kept to SSE2 on x86-64 and compiled for SSE2 on 32-bit x86; those after
# I686_ONLY need their instruction sets only on 32-bit x86, where SSE2 is not the baseline.
function(kv_simd_sources)
  cmake_parse_arguments(PARSE_ARGV 0 kv "" "" "I686_ONLY")
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
    if(kv_UNPARSED_ARGUMENTS)
      set_source_files_properties(${kv_UNPARSED_ARGUMENTS} PROPERTIES COMPILE_OPTIONS "${KV_SIMD_CEILING_OPTIONS}")
    endif()
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86|i[3-6]86)$")
    set_source_files_properties(${kv_UNPARSED_ARGUMENTS} ${kv_I686_ONLY}
      PROPERTIES COMPILE_OPTIONS "${KV_I686_SIMD_OPTIONS}")
  endif()
endfunction()
