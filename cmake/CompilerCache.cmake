# ccache, set up so that a clone of the repository in another folder (a CI
# run beside the developer's checkout) hits what the other folder compiled:
#   base_dir    paths under the repository root are hashed relative to the
#               build folder, which lies at the same place in every clone;
#   hash_dir    off: the build folder's absolute path stays out of the hash;
#   prefix map  the debug information and __FILE__ name sources relative to
#               the root, so a cached object fits every clone.
# The settings go through the environment of each compile, so the user's own
# ccache configuration (cache folder, size) stays in force.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(engine_launcher env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${engine_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${engine_launcher})
endif()
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=)
