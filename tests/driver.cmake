# The command line, the compile session, loading the object tree, the stage
# order and the messages.
tvk_test(driver_test
  driver/cli_test.cpp
  driver/messages_test.cpp
  driver/objects_test.cpp
  driver/object_identity_test.cpp
  driver/loading_test.cpp
  driver/object_tree_test.cpp
  driver/compile_stages_test.cpp
  driver/cut_short_test.cpp
  driver/session_test.cpp
  LIBS tvk_compiler)
