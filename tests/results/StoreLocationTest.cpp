// Locations of the store: files, server addresses, and passwords kept out.
#include "results/StoreLocation.h"

#include <gtest/gtest.h>

TEST(StoreLocationTest, LocationsBecomeFilesOrLibpqKeywords)
{
    struct Case {
        const char* text;
        bool ok;
        StoreLocation::Engine engine;
        const char* pathOrConninfo;   // file, conninfo, or a part of the error
    };
    using E = StoreLocation::Engine;
    const Case cases[] = {
        {"/data/results.sqlite", true, E::SQLite, "/data/results.sqlite"},
        {"sqlite:/data/r.sqlite", true, E::SQLite, "/data/r.sqlite"},
        {"sqlite:///data/r.sqlite", true, E::SQLite, "/data/r.sqlite"},
        {"postgresql://lab-db/results?user=rig1", true, E::PostgreSQL,
         "host='lab-db' dbname='results' user='rig1' sslmode='prefer' connect_timeout='3'"},
        {"postgres://rig1@lab-db:5433/results", true, E::PostgreSQL,
         "host='lab-db' port='5433' dbname='results' user='rig1' sslmode='prefer' connect_timeout='3'"},
        {"postgresql:///r%20db?host=/tmp/s&port=7&sslmode=require", true, E::PostgreSQL,
         "host='/tmp/s' port='7' dbname='r db' sslmode='require' connect_timeout='3'"},
        {"postgresql://rig1:secret@lab-db/results", false, E::PostgreSQL, "~/.pgpass"},
        {"postgresql://lab-db/results?user=a&password=secret", false, E::PostgreSQL, "PGPASSWORD"},
        {"postgresql://lab-db/results?options=-c%20x", false, E::PostgreSQL, "unknown parameter 'options'"},
        {"postgresql://lab-db/", false, E::PostgreSQL, "no database name"},
        {"postgresql://lab-db/r?user=%zz", false, E::PostgreSQL, "bad parameter"},
        {"", false, E::SQLite, "no results store"},
    };
    for (const Case& c : cases) {
        StoreLocation loc;
        std::string error;
        ASSERT_EQ(ParseStoreLocation(c.text, loc, error), c.ok) << c.text << ": " << error;
        EXPECT_EQ(error.find("secret"), std::string::npos) << error;
        EXPECT_EQ(loc.shown.find("secret"), std::string::npos) << loc.shown;
        if (!c.ok) {
            EXPECT_NE(error.find(c.pathOrConninfo), std::string::npos) << c.text << ": " << error;
            continue;
        }
        EXPECT_EQ(loc.engine, c.engine) << c.text;
        EXPECT_EQ(c.engine == E::SQLite ? loc.path : loc.conninfo, c.pathOrConninfo) << c.text;
    }
}

TEST(StoreLocationTest, PasswordsAreMaskedInShownLocations)
{
    EXPECT_EQ(MaskStoreLocation("postgresql://u:pw@h/db"), "postgresql://u:***@h/db");
    EXPECT_EQ(MaskStoreLocation("postgresql://h/db?user=u&password=pw&sslmode=x"),
              "postgresql://h/db?user=u&password=***&sslmode=x");
    EXPECT_EQ(MaskStoreLocation("postgresql://u@h/db"), "postgresql://u@h/db");
    EXPECT_EQ(MaskStoreLocation("/a:b@c/results.sqlite"), "/a:b@c/results.sqlite");
}
