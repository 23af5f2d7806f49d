// The raw page reader for damaged store files: any bytes, in the file and in
// its write-ahead log, give whole records or none, never a fault.
#include "core/store/StorePageReader.h"
#include "fuzz/FuzzTarget.h"

#include <QFile>

using namespace corvane;

CORVANE_FUZZ_TARGET(store_pages)
{
    // A line "--wal--" parts the store file from its write-ahead log.
    static constexpr QByteArrayView separator("\n--wal--\n");
    const qsizetype cut = data.indexOf(separator);
    const QString path = fuzz::writeTemporaryFile(QStringLiteral("store.sqlite"), cut < 0 ? data : data.first(cut));
    const QString wal = path + QStringLiteral("-wal");
    if (cut >= 0)
        fuzz::writeTemporaryFile(QStringLiteral("store.sqlite-wal"), data.sliced(cut + separator.size()));
    else
        QFile::remove(wal);

    for (const StoreRawRecord& record : StorePageReader::readRecords(path)) {
        for (const StoreRecordValue& value : record.values) {
            FUZZ_CHECK(value.type >= 1 && value.type <= 5);
            FUZZ_CHECK(value.bytes.isEmpty() || value.type == 3 || value.type == 4);
        }
    }
}
