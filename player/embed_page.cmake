# Writes OUT, a C++ source that defines quorvel::lab::player_page() as the
# bytes of PAGE (or as an empty page when PAGE is not given).
#   cmake -DPAGE=quorvel-player.html -DOUT=player_page.cpp -P embed_page.cmake
set(bytes "")
if(DEFINED PAGE AND NOT PAGE STREQUAL "")
  file(READ "${PAGE}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(REGEX REPLACE "(('\\\\x..',){16})" "\\1\n" bytes "${bytes}")
endif()
file(WRITE "${OUT}.new" "// Generated from the bundled player page by player/embed_page.cmake.
#include \"lab/player_page.hpp\"

namespace quorvel::lab {

namespace {
constexpr char page[] = {${bytes}'\\0'};
}  // namespace

std::string_view player_page() { return {page, sizeof page - 1}; }

}  // namespace quorvel::lab
")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
