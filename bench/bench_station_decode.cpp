// Decoding a catalogue page of 10 000 stations: from parsed JSON, and from the raw bytes.
#include "core/Json.h"
#include "models/RadioStation.h"

#include <benchmark/benchmark.h>

#include <QJsonArray>
#include <QList>

using namespace wavorly;

namespace {

// Sizes the page and also scales SetItemsProcessed, so the reported stations per second stay right
// when it changes.
constexpr int kStations = 10000;

// Builds the page from the row index alone, so both benchmarks decode identical bytes on every
// call. Row 12, for example, is "Ö1 Wien 12" in Wien with AAC+ at 64, and its url_resolved,
// iso_3166_2 and description are empty, since 12 divides by 3 and by 2 but not by 5.
QByteArray stationPage()
{
    static const QStringList names{QStringLiteral("Ö1 Wien"),         QStringLiteral("Radio Swiss Jazz"),
                                   QStringLiteral("Радио Рекорд"),    QStringLiteral("ラジオ日本"),
                                   QStringLiteral("Rádio Comercial"), QStringLiteral("BBC Radio 4")};
    // As long as the names list, so one index pairs the two: row 5 is "BBC Radio 4 5" with an
    // empty state and city.
    static const QStringList cities{QStringLiteral("Wien"),   QStringLiteral("Basel"),
                                    QStringLiteral("Москва"), QStringLiteral("東京"),
                                    QStringLiteral("Lisboa"), QString()};
    std::vector<json::Value> items;
    items.reserve(kStations);
    for (int i = 0; i < kStations; ++i) {
        // Zero-padded to twelve digits, which keeps the UUID's length the same for each row: row
        // 12 ends in 000000000012.
        const QString id = QStringLiteral("9617a958-0601-11e8-ae97-%1").arg(i, 12, 10, QChar(u'0'));
        const QString name = names[i % names.size()];
        json::Object station;
        station.add(QStringLiteral("changeuuid"), id)
            .add(QStringLiteral("stationuuid"), id)
            .add(QStringLiteral("name"), QStringLiteral("%1 %2").arg(name).arg(i))
            .add(QStringLiteral("url"), QStringLiteral("http://stream%1.example/live.mp3").arg(i))
            .add(QStringLiteral("url_resolved"),
                 i % 3 ? QStringLiteral("https://cdn.example/s/%1").arg(i) : QString())
            .add(QStringLiteral("homepage"), QStringLiteral("https://www.station%1.example/").arg(i))
            .add(QStringLiteral("favicon"),
                 QStringLiteral("https://www.station%1.example/favicon.ico").arg(i))
            .add(QStringLiteral("tags"), QStringLiteral("jazz,smooth jazz,news,talk"))
            .add(QStringLiteral("country"), QStringLiteral("Austria"))
            .add(QStringLiteral("countrycode"), QStringLiteral("AT"))
            .add(QStringLiteral("iso_3166_2"), i % 2 ? QStringLiteral("AT-9") : QString())
            .add(QStringLiteral("state"), cities[i % cities.size()])
            .add(QStringLiteral("city"), cities[i % cities.size()])
            .add(QStringLiteral("language"), QStringLiteral("german"))
            .add(QStringLiteral("votes"), qint64(i * 7))
            .add(QStringLiteral("codec"), i % 4 ? QStringLiteral("MP3") : QStringLiteral("AAC+"))
            .add(QStringLiteral("bitrate"), qint64(i % 4 ? 128 : 64))
            .add(QStringLiteral("hls"), qint64(0))
            .add(QStringLiteral("lastcheckok"), qint64(1))
            .add(QStringLiteral("geo_lat"), 48.2 + i * 1e-5)
            .add(QStringLiteral("geo_long"), 16.37)
            .add(QStringLiteral("description"),
                 i % 5 ? QString() : QStringLiteral("Kultur, Musik und Nachrichten"));
        items.push_back(station.value());
    }
    return json::Value::array(std::move(items)).toJson();
}

// Shared by both benchmarks, so what separates their times is the parsing. An entry that is not an
// object reaches fromJson as an empty one and still yields a list element.
QList<RadioStation> decode(const QJsonArray &array)
{
    QList<RadioStation> out;
    out.reserve(array.size());
    for (const QJsonValue &entry : array)
        out.append(RadioStation::fromJson(entry.toObject()));
    return out;
}

void BM_StationFromParsedJson(benchmark::State &state)
{
    // Parsed before the loop, so the timing covers only the step from JSON objects to stations,
    // including freeing each result list.
    const QJsonArray array = json::parseArray(stationPage());
    for (auto _ : state)
        benchmark::DoNotOptimize(decode(array));
    state.SetItemsProcessed(state.iterations() * kStations);
}
BENCHMARK(BM_StationFromParsedJson)->Unit(benchmark::kMillisecond);

void BM_StationFromBytes(benchmark::State &state)
{
    const QByteArray bytes = stationPage();
    state.counters["page_bytes"] = double(bytes.size());
    // Parsing sits inside the timed loop here, and the parsed array is freed in each pass too.
    // DoNotOptimize keeps the compiler from dropping the unused result.
    for (auto _ : state)
        benchmark::DoNotOptimize(decode(json::parseArray(bytes)));
    state.SetItemsProcessed(state.iterations() * kStations);
}
BENCHMARK(BM_StationFromBytes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
