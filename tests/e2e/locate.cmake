# End-to-end cases of finding the product: target directory detection through the
# Programs-menu shortcuts, and the folder browser behind the word "ここ".

target_sources(e2e_driver PRIVATE driver/BrowserSteps.cpp driver/Folder.cpp)
target_link_libraries(e2e_driver PRIVATE shlwapi)
