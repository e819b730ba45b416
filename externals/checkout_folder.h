#pragma once

// A library's folder inside the checkout of its repository, reached from the checkout
// itself one component after the other without following any link: a link the
// repository holds cannot lead the fetch, or the archive, anywhere outside the checkout.

#include <filesystem>
#include <string>

namespace kistel {

// Opens `folder` ("A/B", or empty for the checkout itself) below `checkout` and checks that
// the name still leads to the folder opened. `root` is then that folder's path; on failure
// `why` says, in the user's words, where the way broke off.
bool open_checkout_folder(const std::filesystem::path& checkout, const std::string& folder,
                          std::filesystem::path& root, std::string& why);

}  // namespace kistel
