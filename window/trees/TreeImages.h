// The schema trees' fourteen 16 x 16 images, drawn in code (our own artwork). The image index
// is the item's level: 0 data source, 1 database, 2 table, 3 tables folder, 4 field, 5 fields
// folder, 6 index, 7 indexes folder, 8 view, 9 views folder; 10 to 13 complete the strip
// (procedure, trigger, user, empty). Thread: UI thread (pixmaps).
#pragma once

#include <QIcon>

namespace transita {

inline constexpr int kTreeImageCount = 14;

// The image of `index` (0..13); an empty icon outside the strip.
QIcon TreeImage(int index);

}  // namespace transita
