// The operations layer's names as the command files still use them.
#pragma once

#include "cli/failure.h"
#include "ops/album_items.h"
#include "ops/counted.h"
#include "ops/failure_text.h"
#include "ops/file_use.h"
#include "ops/metadata.h"
#include "ops/opened_album.h"
#include "ops/paths.h"
#include "ops/refusal.h"
#include "ops/texts.h"

namespace cli {

// Until every command is written on the operations.
using namespace ops;
using Session = ops::OpenedAlbum;
using ops::absolutePath;
using ops::albumPath;
using ops::captionOf;
using ops::categoryName;
using ops::causeText;
using ops::composed;
using ops::counted;
using ops::currentPictureOf;
using ops::fileNameOf;
using ops::FileUse;
using ops::grouped;
using ops::holderOf;
using ops::isFoundName;
using ops::keywordsOf;
using ops::lockState;
using ops::LockState;
using ops::markedUser;
using ops::metadataCaption;
using ops::metadataKeywords;
using ops::NamedPicture;
using ops::nameOf;
using ops::openFailure;
using ops::pathOf;
using ops::pictureCount;
using ops::pictureText;
using ops::pixelSize;
using ops::quoted;
using ops::readInfos;
using ops::readOnlyReason;
using ops::sameFile;
using ops::sameIgnoringCase;
using ops::saveFailure;
using ops::storableText;
using ops::takenSourceName;
using ops::validUtf8;

}  // namespace cli
