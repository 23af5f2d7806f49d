/*
 * Puts together the schema of the notes store from the descriptions its model types give, the
 * version, and the trigger sets of the text index, so a change to an entity's columns belongs in
 * its model type.
 */
#include "core/store/CorvaneModelSchema.h"

#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteFolder.h"
#include "core/model/NoteRecording.h"
#include "core/model/NoteRevision.h"
#include "core/store/StoreTextIndex.h"

namespace corvane {

Schema CorvaneModelSchema::schema()
{
    return Schema(
        {
            &Note::entityDescription(),
            &NoteRecording::entityDescription(),
            &LocalTranscription::entityDescription(),
            &NoteFolder::entityDescription(),
            &NoteRevision::entityDescription(),
        },
        version, StoreTextIndex::insertTriggerSets());
}

} // namespace corvane
