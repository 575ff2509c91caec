#include "file_attributes.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// The access ACL as the kernel hands it over: the bytes of this attribute.
constexpr char kAclAttribute[] = "system.posix_acl_access";

// The bytes that get(buffer, size) gives, a call that tells their size
// when given no buffer (lgetxattr, llistxattr); false with errno. Bytes
// that grow between asking their size and reading them are asked again.
template <typename Get>
bool ReadWhole(Get get, std::string& bytes) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    ssize_t n = get(nullptr, 0);
    if (n < 0) return false;
    bytes.resize(static_cast<size_t>(n));
    n = get(bytes.data(), bytes.size());
    if (n >= 0) {
      bytes.resize(static_cast<size_t>(n));
      return true;
    }
    if (errno != ERANGE) return false;
  }
  return false;
}

// The bytes of attribute `name` of the file `path` names (a link there is
// not followed); false with errno.
bool ReadAttribute(const std::string& path, const char* name, std::string& value) {
  return ReadWhole(
      [&](char* buffer, size_t size) { return lgetxattr(path.c_str(), name, buffer, size); },
      value);
}

// The names of the attributes of the file `path` names, each ended by a
// NUL; false with errno.
bool ListAttributes(const std::string& path, std::string& list) {
  return ReadWhole([&](char* buffer, size_t size) { return llistxattr(path.c_str(), buffer, size); },
                   list);
}

}  // namespace

bool ReadAttributes(const std::string& path, Attributes& attributes) {
  std::string list;
  if (!ListAttributes(path, list)) return errno == ENOTSUP;
  for (size_t at = 0; at < list.size();) {
    const char* name = list.c_str() + at;
    at += std::strlen(name) + 1;
    if (std::strcmp(name, kAclAttribute) == 0) {
      attributes.hasAcl = ReadAttribute(path, name, attributes.acl);
      if (!attributes.hasAcl && errno != ENODATA) return false;
      continue;
    }
    Attribute a{name, {}};
    if (ReadAttribute(path, name, a.value)) {
      attributes.others.push_back(std::move(a));
    } else if (errno != ENODATA && errno != EACCES && errno != EPERM && errno != ENOTSUP) {
      return false;  // neither gone nor kept from this user: the file failed to say
    }
  }
  return true;
}

bool GiveAttributes(int fd, mode_t mode, const Attributes& attributes) {
  // An ACL taken on from the folder goes before the mode is set, so that
  // the mode alone says who may use the file until its own ACL is given.
  // Taking it away leaves the mode as it was.
  if (fremovexattr(fd, kAclAttribute) != 0 && errno != ENODATA && errno != ENOTSUP) return false;
  if ((mode & 07777) != 0600 && fchmod(fd, 0600) != 0) return false;
  for (const Attribute& a : attributes.others) {
    if (fsetxattr(fd, a.name.c_str(), a.value.data(), a.value.size(), 0) != 0 && errno != EPERM)
      return false;
  }
  return !attributes.hasAcl ||
         fsetxattr(fd, kAclAttribute, attributes.acl.data(), attributes.acl.size(), 0) == 0;
}

bool NewFileCannotCarry(int err) {
  return err == ENOTSUP || err == ENOSYS || err == EPERM || err == EINVAL;
}
