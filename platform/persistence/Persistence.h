#pragma once

// The store layer: records kept in one SQLite file (or in memory), shared by
// the application and corvane-mcp.
//
// Declaring a model
//   class NoteFolder : public PersistentModel {
//   public:
//       enum Property { Id, Name, ... };          // declaration order
//       static const EntityDescription& entityDescription();
//       explicit NoteFolder(Materializing) : PersistentModel(entityDescription()) { }
//       QString name() const { return value<QString>(Name); }
//       void setName(const QString& v) { setValue(Name, v); }
//       std::optional<QDateTime> deletedAt() const { return optionalValue<QDateTime>(DeletedAt); }
//       void setDeletedAt(const std::optional<QDateTime>& v) { setOptionalValue(DeletedAt, v); }
//   };
//   const EntityDescription& NoteFolder::entityDescription() {
//       static const EntityDescription e = EntityDescription::make<NoteFolder>("NoteFolder", {
//           attribute("id", AttributeType::Uuid).unique(),
//           attribute("name", AttributeType::String),
//           attribute("deletedAt", AttributeType::Date).optional(), ... });
//       return e;
//   }
// Relationships: toOneRelationship("note", &Note::entityDescription, "recordings") and
// toManyRelationship("recordings", &NoteRecording::entityDescription, "note").cascade();
// read them with toOne<T>(p) / toMany<T>(p), write with setToOne,
// addToMany, removeFromMany, setToMany. Tables are "Z" + NAME, columns
// "Z" + ATTRIBUTE, see store.md for the encodings.
//
// Opening and fetching
//   ModelContainer container(schema, ModelConfiguration::file(path)); // or ::inMemory()
//   ModelContext& context = container.mainContext();
//   FetchDescriptor<Note> d;
//   d.predicate = Where("deletedAt").isNull() && Where("title").contains(text);
//   d.sortBy = { { "updatedAt", SortOrder::Reverse } };
//   d.fetchLimit = 20;
//   d.relationshipKeyPathsForPrefetching = { "recordings.transcription" };
//   std::vector<std::shared_ptr<Note>> notes = context.fetch(d);
//   qint64 n = context.fetchCount(d);
//
// Changing and saving
//   auto note = std::make_shared<Note>(...);
//   context.insert(note);
//   note->setTitle("x");                  // observers of Note::Title are told
//   context.deleteObject(other);           // cascades as declared
//   try { context.save(); }                // one BEGIN IMMEDIATE transaction
//   catch (const PersistenceError& e) { if (e.isBusyOrLocked()) ...; }  // pending changes kept
//   context.rollback();                    // drops pending changes
//
// Observing
//   ObservationToken t = note->observe(Note::Title, [] { ... });
//   connect(&context, &ModelContext::storeChangesMerged, ...);  // another writer's commit merged

#include "platform/persistence/ChangeJournal.h"
#include "platform/persistence/FetchDescriptor.h"
#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"
#include "platform/persistence/PersistenceError.h"
#include "platform/persistence/PersistentModel.h"
#include "platform/persistence/Predicate.h"
#include "platform/persistence/Schema.h"
