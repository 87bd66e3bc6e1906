# Plugin libraries the plugin and channel-list tests load: variants of test_plugin.c with
# version 2 only (A, B), both entry points (Both), version 1 only (V1) and neither (None).
# They land in the build's bin folder as libstrimora_testplugin_<name>.so.
function(strimora_test_plugin name id)
  add_library(strimora_testplugin_${name} MODULE ${CMAKE_CURRENT_LIST_DIR}/test_plugin.c)
  target_include_directories(strimora_testplugin_${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(strimora_testplugin_${name} PRIVATE PLUGIN_ID="${id}" ${ARGN})
  set_target_properties(strimora_testplugin_${name} PROPERTIES C_VISIBILITY_PRESET hidden)
endfunction()

strimora_test_plugin(a A WITH_V2)
strimora_test_plugin(b B WITH_V2)
strimora_test_plugin(both Both WITH_V1 WITH_V2)
strimora_test_plugin(v1 V1 WITH_V1)
strimora_test_plugin(none None)

foreach(suite plugins_tests channels_tests)
  if(TARGET ${suite})
    add_dependencies(${suite} strimora_testplugin_a strimora_testplugin_b
                     strimora_testplugin_both strimora_testplugin_v1 strimora_testplugin_none)
  endif()
endforeach()
