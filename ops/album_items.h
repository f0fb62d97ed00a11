// The texts and counts of an album's tabs and pictures, as every host
// shows them.
#pragma once

#include <string>

class TAlbum;
class TItem;
class TTab;

namespace ops {

// The current tab's own current picture. The album's may lie on an earlier
// tab: reading takes the first current picture met in the file.
TItem* currentPictureOf(const TAlbum& album);

std::string nameOf(const TTab* tab);
std::string pathOf(const TItem* item);
std::string fileNameOf(const TItem* item);
std::string captionOf(const TItem* item);
std::string keywordsOf(const TItem* item);
int pictureCount(const TTab* tab);

}  // namespace ops
