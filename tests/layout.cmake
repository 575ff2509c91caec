# The order in which the folders of the tool chain include each other.
tvk_test(layout_test
  layout/include_order_test.cpp)
