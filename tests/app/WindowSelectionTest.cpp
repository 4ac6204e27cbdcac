/*
 * Checks that ProcessImageName returns the file-name part of a process's image path, splitting on
 * either separator.
 */
#include "app/WindowSelection.h"

#include <gtest/gtest.h>

#include "tests/support/TestWorld.h"

namespace {

TEST(WindowSelectionTest, ProcessImageNameIsTheFileNamePartOrEmpty) {
  winsim::Scene scene = testing_support::BasicScene();
  scene.processes = {
      {10, "C:\\Program Files\\Emu\\Emu Player.exe", false},
      {11, "C:/Tools/editor.exe", false},
      {12, "bare.exe", false},
      {13, "C:\\Windows\\guarded.exe", true},
      {14, "C:\\mixed/sep\\last.exe", false},
  };
  testing_support::TestWorld world(scene);
  EXPECT_EQ(ProcessImageName(10), "Emu Player.exe");
  EXPECT_EQ(ProcessImageName(11), "editor.exe");
  EXPECT_EQ(ProcessImageName(12), "bare.exe");
  // A process that refuses to be opened and an id with no process both give an empty name.
  EXPECT_EQ(ProcessImageName(13), "");   // cannot be opened
  EXPECT_EQ(ProcessImageName(14), "last.exe");
  EXPECT_EQ(ProcessImageName(999999999), "");  // no such process
}

}  // namespace
