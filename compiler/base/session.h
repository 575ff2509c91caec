// Compile session: the record of one compilation's lists. A compilation starts from nothing
// in ResetCompileSession (object_loader.h).
#pragma once
#include <array>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "regular_file.h"
#include "settings.h"

struct TToken;
struct TPObject;

// Object index -> itself: the fold map before the linker folds anything.
constexpr std::array<uint8_t, 256> IdentityFoldMap() {
  std::array<uint8_t, 256> map{};
  for (int i = 0; i < 256; ++i) map[i] = static_cast<uint8_t>(i);
  return map;
}

// A source file that object names found: names that find one file share
// its object, and names that find two files (Foo.spin, foo.spin) are two
// objects.
struct ObjectFile {
  std::string Path;        // the path it is read from: the library search's, or a "+" name's
  StringList OtherPaths;   // every other path a name found it by (a link's), each once, as met
  FileIdentity Id{};       // which file that is on disk
  bool Known = false;      // Id was read; a file that cannot be looked at is shared by no other name
  bool Loading = false;    // its object is being loaded: a name that finds it now is circular
  TToken* Node = nullptr;  // the ObjectList node of its object, once loaded
};

// Compilation-wide lists, filled from CompileTopFile on, freed by
// FreeCompileSession.
struct CompileSession {
  // One node per loaded object behind a blank head, in load order (the top
  // object first): the node's Text is the name it was first asked for, its
  // object index and its TPObject hang on it. Every OBJ symbol takes the
  // Text of the node it found as its file name, so an object is found by its
  // exact name from there on.
  TToken* ObjectList = nullptr;
  // The names of the objects whose loading is under way, outermost first.
  StringList LoadStack;
  // The files that object names found, each once (the records stay where
  // they are as more are added).
  std::list<ObjectFile> ObjectFiles;
  // Each exact spelling of an object name met so far -> the file it found,
  // so a name met again is not searched for again.
  std::unordered_map<std::string, ObjectFile*> FileOfName;
  // One line per loaded object: the LoadStack names joined by " -> ".
  StringList ObjectTree;
  // The objects in the order of the image: filled as a pre-order walk, then
  // ordered and folded by the linker.
  StringList LinkOrder;
  // The files that DAT FILE included, for the archive and for the check
  // that no output overwrites one.
  StringList IncludedFiles;
  // "object#=symbol" for every unused symbol handled already.
  StringList ReportedUnusedKeys;
  // The same keys, for lookups that do not scan the list.
  std::unordered_set<std::string> ReportedUnusedIndex;
  // With -l: the listing's head and body.
  StringList ListingHeader;
  StringList ListingBody;
  // Object index -> index of the object that stands for it in the image,
  // filled by the linker's folding of identical objects.
  std::array<uint8_t, 256> FoldMap = IdentityFoldMap();
  // Number of the next label of a code chain: each label table starts
  // from it and hands its own count back, so labels are numbered on across
  // the compilation.
  uint32_t LabelCounter = 0;
  // The index the next loaded object gets: 0 for the top object.
  int32_t NextObjectIndex = 0;
  // Compiled objects gave up their token chains (ReleaseCompiledChains).
  bool ReleasedChains = false;
  // Every object keeps its chains: the program is compiled a second time
  // because a second layout pass needs them.
  bool KeepChains = false;
  // "Loading Object" lines the first attempt showed already.
  int32_t LoadLinesShown = 0;
};

// The compilation under way: program-wide, because its lists are what
// every stage hands on to the next (reset by ResetCompileSession).
extern CompileSession Session;
