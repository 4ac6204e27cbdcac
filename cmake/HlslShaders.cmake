# Build-time HLSL compilation for winsim: glslangValidator makes SPIR-V exactly as winsim's
# D3DCompile does at run time (same options, same register-to-binding shifts), and winsim_bytecode
# wraps it into winsim bytecode, what winsim's CreateComputeShader and friends accept.
#
#   winsim_compile_hlsl(OUTPUT <file> SOURCE <file.hlsl> PROFILE <cs_5_0|vs_4_0|ps_4_0|...>
#                       ENTRY <entry point> [DEFINES NAME[=VALUE]...])
#
# Adds the custom command that makes OUTPUT; list OUTPUT among a target's sources or DEPENDS to
# have it built. #include "x" is resolved relative to the including file, as
# D3D_COMPILE_STANDARD_FILE_INCLUDE does.

find_program(GLSLANG_VALIDATOR glslangValidator REQUIRED)

function(winsim_compile_hlsl)
  cmake_parse_arguments(ARG "" "OUTPUT;SOURCE;PROFILE;ENTRY" "DEFINES" ${ARGN})
  foreach(required OUTPUT SOURCE PROFILE ENTRY)
    if(NOT ARG_${required})
      message(FATAL_ERROR "winsim_compile_hlsl: ${required} is required")
    endif()
  endforeach()
  if(ARG_PROFILE MATCHES "^cs_")
    set(stage comp)
  elseif(ARG_PROFILE MATCHES "^vs_")
    set(stage vert)
  elseif(ARG_PROFILE MATCHES "^ps_")
    set(stage frag)
  else()
    message(FATAL_ERROR "winsim_compile_hlsl: unsupported profile ${ARG_PROFILE}")
  endif()
  get_filename_component(source "${ARG_SOURCE}" ABSOLUTE)
  get_filename_component(output "${ARG_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  get_filename_component(outputDir "${output}" DIRECTORY)
  file(MAKE_DIRECTORY "${outputDir}")
  set(defines "")
  foreach(define IN LISTS ARG_DEFINES)
    list(APPEND defines "-D${define}")
  endforeach()

  # Two steps, so that glslangValidator's depfile (the includes) names the output of its own step.
  add_custom_command(
    OUTPUT "${output}.spv"
    COMMAND "${GLSLANG_VALIDATOR}" --quiet -V -D -S ${stage} -e ${ARG_ENTRY} --target-env vulkan1.1
            --hlsl-iomap --shift-cbuffer-binding 0 --shift-sampler-binding 16 --shift-uav-binding 32
            --shift-texture-binding 64 --nsf ${defines} --depfile "${output}.spv.d" -o "${output}.spv"
            "${source}"
    DEPENDS "${source}"
    DEPFILE "${output}.spv.d"
    COMMENT "Compiling HLSL ${ARG_SOURCE} (${ARG_ENTRY}, ${ARG_PROFILE})"
    VERBATIM)
  add_custom_command(
    OUTPUT "${output}"
    COMMAND winsim_bytecode "${output}.spv" "${output}"
    DEPENDS "${output}.spv" winsim_bytecode
    VERBATIM)
endfunction()
