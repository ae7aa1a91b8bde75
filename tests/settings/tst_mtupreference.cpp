/*
 * Checks the MTU choices, which are shared objects handed out by pointer: their fixed properties,
 * how load() picks one from a stored key, and what save() writes. Of the five, only the custom
 * choice accepts a new value, and because it is one object for the whole process, a value set in
 * one test would be seen by the next. cleanup() therefore resets it after each test function and
 * each data row. Most comparisons are of pointers, so an equal copy would not pass.
 */
#include "TestMain.h"

#include "settings/MtuPreference.h"

#include <QSettings>

using kelvoran::test::TemporaryHome;

class TestMtuPreference : public QObject {
    Q_OBJECT

private slots:
    // The lookup goes by name at run time and finds only registered types. It has to run before
    // load_data(), whose addColumn() would register the pointer type itself and hide a missing
    // registration.
    void initTestCase()
    {
        // Known by name before any use, as the dialogs' item data needs it.
        QVERIFY(QMetaType::type("MtuPreference*") != QMetaType::UnknownType);
    }

    // Without this, load() would leave 1500 or 0 in the shared custom object, depending on its
    // last row.
    void cleanup() { MtuPreference::custom()->setValue(MtuPreference::mediumValue); }

    void choicesOfTheTable()
    {
        struct Row {
            MtuPreference *preference;
            int typeId;
            int value;
            const char *displayName;
            const char *key;
            bool isDefault;
            bool isCustom;
        };
        const QList<Row> rows {
            { MtuPreference::defaultPreference(), 0, 0, "Default", "default-mtu-from-config", true,
                false },
            { MtuPreference::low(), 1, 1300, "Low", "low-mtu", false, false },
            { MtuPreference::medium(), 2, 24000, "Medium", "medium-mtu", false, false },
            { MtuPreference::high(), 3, 48000, "High", "high-mtu", false, false },
            { MtuPreference::custom(), 4, 24000, "Custom", "custom-mtu", false, true },
        };
        // Collected in table order, since availablePreferences() must return these same objects in
        // the order of their type ids, 0 to 4.
        QList<MtuPreference *> inOrder;
        for (const Row &row : rows) {
            QCOMPARE(row.preference->typeId(), row.typeId);
            QCOMPARE(row.preference->value(), row.value);
            QCOMPARE(row.preference->displayName(), QString(row.displayName));
            QCOMPARE(row.preference->key(), QString(row.key));
            QCOMPARE(row.preference->isDefault(), row.isDefault);
            QCOMPARE(row.preference->isCustom(), row.isCustom);
            inOrder.append(row.preference);
        }
        QCOMPARE(MtuPreference::availablePreferences(), inOrder);
    }

    void onlyTheCustomChoiceTakesAValue()
    {
        for (MtuPreference *fixed : { MtuPreference::defaultPreference(), MtuPreference::low(),
                 MtuPreference::medium(), MtuPreference::high() }) {
            const int before = fixed->value();
            // 1500 is none of the four fixed values (0, 1300, 24000 and 48000), so a setter that
            // took effect would show.
            fixed->setValue(1500);
            QCOMPARE(fixed->value(), before);
        }
        // The pointer is taken before the change, so reading 1500 through it proves that custom()
        // returns the same object each time.
        MtuPreference *held = MtuPreference::custom();
        MtuPreference::custom()->setValue(1500);
        QCOMPARE(held->value(), 1500);
    }

    void load_data()
    {
        QTest::addColumn<QVariant>("type");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<MtuPreference *>("expected");
        QTest::addColumn<int>("expectedValue");
        // An invalid variant stands for a key that is absent from the store; load() below then
        // skips writing it.
        QTest::newRow("nothing stored")
            << QVariant() << QVariant() << MtuPreference::defaultPreference() << 0;
        QTest::newRow("custom 1500")
            << QVariant("custom-mtu") << QVariant(1500) << MtuPreference::custom() << 1500;
        // The type alone selects the choice: text that is no number still gives custom, with the
        // value 0. As cleanup() has run since the row before, that 0 must come from load() and not
        // from an earlier row.
        QTest::newRow("custom, value not a number")
            << QVariant("custom-mtu") << QVariant("big") << MtuPreference::custom() << 0;
        QTest::newRow("high ignores the value")
            << QVariant("high-mtu") << QVariant(1500) << MtuPreference::high() << 48000;
        QTest::newRow("low") << QVariant("low-mtu") << QVariant(0) << MtuPreference::low() << 1300;
        // Only the exact key selects a choice. The display name "Custom" falls back to the
        // default, and the 1500 beside it is ignored.
        QTest::newRow("display name is no key")
            << QVariant("Custom") << QVariant(1500) << MtuPreference::defaultPreference() << 0;
        QTest::newRow("other case")
            << QVariant("HIGH-MTU") << QVariant() << MtuPreference::defaultPreference() << 0;
    }

    void load()
    {
        QFETCH(QVariant, type);
        QFETCH(QVariant, value);
        QFETCH(MtuPreference *, expected);
        QFETCH(int, expectedValue);
        TemporaryHome home;
        QSettings store(home.path() + "/store.conf", QSettings::IniFormat);
        if (type.isValid())
            store.setValue("mtu-type", type);
        if (value.isValid())
            store.setValue("mtu-value", value);
        MtuPreference *loaded = MtuPreference::load(store);
        QCOMPARE(loaded, expected);
        QCOMPARE(loaded->value(), expectedValue);
    }

    void customValueSurvivesTheStoredForm()
    {
        TemporaryHome home;
        const QString path = home.path() + "/store.conf";
        {
            QSettings store(path, QSettings::IniFormat);
            // save() and load() use key names relative to the current group, so the caller decides
            // where the pair lives and must open the same group for both.
            store.beginGroup("preferences");
            MtuPreference::custom()->setValue(1500);
            MtuPreference::custom()->save(store);
            // Saving another choice in between must not disturb the 1500 held by the custom
            // object; the last save then overwrites both keys.
            MtuPreference::high()->save(store);
            MtuPreference::custom()->save(store);
        }
        // The block above has ended, so its QSettings has written the file and the bytes on disk
        // can be compared.
        QCOMPARE(TemporaryHome::readFile(path),
            QByteArray("[preferences]\nmtu-type=custom-mtu\nmtu-value=1500\n"));

        // Moves the value in memory away from 1500, so that the 1500 expected below can only come
        // from the file.
        MtuPreference::custom()->setValue(MtuPreference::mediumValue);
        QSettings store(path, QSettings::IniFormat);
        store.beginGroup("preferences");
        QCOMPARE(MtuPreference::load(store), MtuPreference::custom());
        QCOMPARE(MtuPreference::custom()->value(), 1500);

        MtuPreference::defaultPreference()->save(store);
        // Saving the default must not leave the old custom 1500 behind in the store.
        QCOMPARE(store.value("mtu-value").toInt(), 0);
        QCOMPARE(store.value("mtu-type").toString(), QStringLiteral("default-mtu-from-config"));
    }

    void equality()
    {
        QVERIFY(*MtuPreference::low() == *MtuPreference::low());
        QVERIFY(*MtuPreference::low() != *MtuPreference::high());
        // Equality goes by the choice, not the number: in the table above both of these have the
        // value 24000.
        QVERIFY(*MtuPreference::custom() != *MtuPreference::medium());
        QVERIFY(*MtuPreference::custom() == *MtuPreference::custom());
        QVariant item = QVariant::fromValue(MtuPreference::high());
        QCOMPARE(item.value<MtuPreference *>(), MtuPreference::high());
    }
};

KELVORAN_TEST_MAIN(TestMtuPreference)
#include "tst_mtupreference.moc"
