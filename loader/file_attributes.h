// What a replaced output's new file is given besides its bytes, its mode and
// its owner: the replaced file's ACL (or none) and its other extended
// attributes, read from the file before it is replaced and given to the new
// one; and which refusals mean that the new file cannot carry them (the
// output is then written in place, which keeps them) rather than a failed
// output (no room, a quota, an I/O error), which keeps the earlier file.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

// An extended attribute of a replaced file, for its new file.
struct Attribute {
  std::string name;   // "user.origin"
  std::string value;  // its bytes as the kernel gives them
};

// What a replaced file's new one is given besides its mode and owner.
struct Attributes {
  bool hasAcl = false;            // the file has an access ACL
  std::string acl;                // its bytes, when it has one
  std::vector<Attribute> others;  // every other attribute this user may read
};

// The extended attributes of the file `path` names (a link there is not
// followed), its ACL apart. One this user may not read (user.* of a file
// it may not read), or gone meanwhile, is passed over. A file system
// without extended attributes gives none. False with errno when the ACL,
// the list or an attribute cannot be had otherwise: what the new file must
// get is then unknown.
bool ReadAttributes(const std::string& path, Attributes& attributes);

// Makes the new file fd (of mode `mode` now) exactly this user's to read
// and write, with no ACL
// taken on from its folder's default ACL, whatever the umask: so that this
// user may set its attributes. Then gives it the replaced file's
// attributes: each other one, where one that is not this user's to set
// (trusted.*, security.* for a user who is not root) is passed over, and
// last the ACL, which may take this user's rights away. False with errno at
// the first call that failed otherwise.
bool GiveAttributes(int fd, mode_t mode, const Attributes& attributes);

// True when err, of reading or giving attributes, says that the new file
// cannot carry what the replaced one has: not supported, not permitted, not
// valid for it. The output is then written in place. Any other failure (no
// room, a quota, an I/O error) is a failed output.
bool NewFileCannotCarry(int err);
