// A local (Unix domain) stream socket of another program of this user: what
// is at its path, and one message written to it.
#pragma once

#include <string>
#include <string_view>

namespace marrowgate::platform {

// What is at a socket's path and in the folder that holds it, links not
// followed.
struct SocketFileFacts {
  bool exists = false;
  bool isSocket = false;
  bool ownedByUser = false;          // by this process's user
  bool privateToUser = false;        // nobody else may read or write it
  bool folderIsPlainFolder = false;  // a folder, not a link
  bool folderOwnedByUser = false;
  bool folderPrivateToUser = false;  // nobody else may enter or change it
};
SocketFileFacts socketFileFacts(const std::string& path);

enum class SocketSend {
  sent,     // every byte was handed to the peer
  gone,     // nothing listens there any more
  busy,     // the peer takes no connection or no more bytes now
  notOurs,  // the process at the other end runs as another user
  failed,   // any other error; its description is given
};

// Connects, checks that the peer runs as this user, writes the bytes without
// waiting, and closes. Never blocks: a peer that cannot take the message at
// once is busy.
SocketSend sendToLocalSocket(const std::string& path, std::string_view bytes, std::string& error);

}  // namespace marrowgate::platform
