tvk_test(spine_test
  spine/cli_test.cpp
  spine/source_text_test.cpp
  spine/messages_test.cpp
  spine/tokens_test.cpp
  spine/objects_test.cpp
  spine/loading_test.cpp
  spine/object_tree_test.cpp
  spine/compile_stages_test.cpp
  spine/cut_short_test.cpp
  spine/session_test.cpp
  LIBS tvk_compiler)
