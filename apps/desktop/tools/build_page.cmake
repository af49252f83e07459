# Build-time step: builds the web interface from its sources into OUTPUT_DIR with the page's own build
# tool, on the pinned Node.js that NODE_RUN (tools/node/run) puts first on the PATH, then touches STAMP.
# Its npm packages come from scripts/setup.sh (npm ci against the lock file).
#
#     cmake -DNODE_RUN=<tools/node/run> -DUI_DIR=<apps/desktop/ui> -DOUTPUT_DIR=<dir> -DSTAMP=<file>
#           -DPACKAGES=<file> -P build_page.cmake
#
# PACKAGES receives the list of the npm packages the build compiled into the page.
if(NOT EXISTS "${UI_DIR}/node_modules/.package-lock.json")
  message(FATAL_ERROR "The web interface's npm packages are missing in ${UI_DIR}/node_modules: "
                      "run scripts/setup.sh (make build does).")
endif()
set(ENV{KESTRUNE_BUNDLED_PACKAGES} "${PACKAGES}")
execute_process(
  COMMAND "${NODE_RUN}" npm run --silent build -- --outDir "${OUTPUT_DIR}" --emptyOutDir --logLevel warn
  WORKING_DIRECTORY "${UI_DIR}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Building the web interface failed (${status})")
endif()
file(TOUCH "${STAMP}")
