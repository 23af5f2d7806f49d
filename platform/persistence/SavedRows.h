#pragma once

#include <QtGlobal>

#include <optional>
#include <vector>

namespace corvane {

class EntityDescription;
class ModelContext;

// The stored rows of `entity` whose properties the latest save of `context`
// set, when that is all the save did to `entity`: empty when it left
// `entity` alone; none when it added or removed rows of `entity`, set keys
// of rows it did not write, or when no save has run. Lets a follower of many
// rows read again only the ones a save of its own context wrote. Any thread
// that uses `context`.
std::optional<std::vector<qint64>> savedRows(const ModelContext& context, const EntityDescription& entity);

} // namespace corvane
