// quennelbrook -g website: a site's folder becomes the finished site, and
// after any edit, fault or kill the next run leaves the output as a clean
// build of the same sources does.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <map>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testutil.h"

using namespace qbtest;

namespace {

using Tree = std::map<std::string, std::string>;

void mkdirs(const std::string& path)
{
    for (std::size_t at = 1; (at = path.find('/', at)) != std::string::npos; ++at)
        ::mkdir(path.substr(0, at).c_str(), 0755);
    ::mkdir(path.c_str(), 0755);
}

void put_file(const std::string& path, const std::string& text)
{
    mkdirs(path.substr(0, path.rfind('/')));
    spit(path, text);
}

// Every file below dir but the run's own hidden record, with its bytes.
void tree_of(const std::string& dir, const std::string& rel, Tree& t)
{
    for (const std::string& n : entries(rel.empty() ? dir : dir + "/" + rel)) {
        std::string r = rel.empty() ? n : rel + "/" + n;
        struct stat st;
        if (n == ".quennelbrook" || ::lstat((dir + "/" + r).c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            tree_of(dir, r, t);
        else
            t[r] = slurp(dir + "/" + r);
    }
}
Tree tree(const std::string& dir)
{
    Tree t;
    tree_of(dir, "", t);
    return t;
}

// A stand-in for ImageMagick: the photo's bytes (from standard input) and
// the arguments it got, so that a test needs no ImageMagick and sees what it
// was asked; it fails on a photo that says KAPUTT.
const char* const CONVERT = "#!/bin/sh\nin=$(cat; echo x); in=${in%x}\n"
                            "case $in in *KAPUTT*) exit 1 ;; esac\n"
                            "{ printf %s \"$in\"; echo \"$1 $2 $3 $4 $5 $6 $7\"; } > \"$8\"\n";

// A small site: pages with blocks, a merged page, news, a carousel, photos.
void make_site(const std::string& s)
{
    put_file(s + "/website.yaml", "# Einstellungen\nbasis_url: https://x.example/verein/\n"
                                  "titel: \"Neues # ' \\\" $ & aus dem Verein\"\nimagemagick: " + s + "/convert.sh\n"
                                  "bild_max: 800\n");
    put_file(s + "/convert.sh", CONVERT);
    ::chmod((s + "/convert.sh").c_str(), 0755);
    put_file(s + "/artikel/index.md", "---\ntitel: Start\nueberschrift: Willkommen\nkarussell: bilder\n"
                                      "weiter: touren.php\n---\n\nZu den [Touren](touren.php).\n\n![Berg](img/berg.jpg)\n");
    put_file(s + "/artikel/touren.md", "---\ntitel: \"Touren # ' \\\" $ &\"\nueberschrift: Touren\nzurueck: index.php\n"
                                       "veroeffentlicht: 2021-06-01 10:00\n---\n\n## Touren\n\nText mit {width=50%} nichts.\n");
    put_file(s + "/artikel/verein.md", "---\nzweiterteil: kontakt.md\n---\n\n## Verein\n");
    put_file(s + "/artikel/kontakt.md", "## Kontakt\n\nSchreiben Sie uns.\n");
    put_file(s + "/neuigkeiten/herbst.md", "---\nveroeffentlicht: 2021-10-02 18:00\n---\n\n## Herbst\n");
    put_file(s + "/neuigkeiten/winter.md", "---\nveroeffentlicht: 2021-12-01 09:30\n---\n\n## Winter\n");
    put_file(s + "/bilder.txt", "berg.jpg\nsee.jpg\n");
    put_file(s + "/img/berg.jpg", "BERG");
    put_file(s + "/img/see.jpg", "SEE");
    put_file(s + "/img/plan.svg", "<svg/>");
    put_file(s + "/assets/include/header.php", "<?php /* Kopf */ ?>\n");
    put_file(s + "/dateien/weg.gpx", "<gpx/>");
}

const std::vector<std::string> ENV = {"TZ=Europe/Berlin", "SOURCE_DATE_EPOCH=1620032700"};

Result build(const std::string& site, const std::vector<std::string>& more = {}, const std::vector<std::string>& env = ENV)
{
    std::vector<std::string> args = {"-g", "website", site};
    args.insert(args.end(), more.begin(), more.end());
    return qb(args, ".", env);
}

// The output of a clean build of the site's sources as they are now.
Tree clean_build(const std::string& site, const std::vector<std::string>& env = ENV)
{
    TempDir d;
    Result r = build(site, {"ausgabe=" + d.path + "/out"}, env);
    EXPECT_EQ(r.status, 0) << r.out;
    return tree(d.path + "/out");
}

}  // namespace

TEST(Website, BuildsTheSiteAsThePerPageCommandsDo)
{
    TempDir d;
    make_site(d.path);
    Result r = build(d.path);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("gefunden"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Website: 3 Seiten, 2 Einträge, 2 Fotos umgewandelt; 13 Dateien geschrieben, 0 gelöscht, "
                         "0 Warnungen; "),
              std::string::npos)
        << r.out;
    Tree t = tree(d / "public");
    // Each page as its own command line in the output folder writes it.
    TempDir c;
    struct Cmd {
        std::vector<std::string> args;
        std::string page, stamp;
    };
    const Cmd cmds[] = {
        {{"-t", "Start", "-u", "Willkommen", "-c", "bilder", "-w", "touren.php", d / "artikel/index.md", "index.php"},
         "index.php", "1620032700"},
        {{"-t", "Touren # ' \" $ &", "-u", "Touren", "-z", "index.php", d / "artikel/touren.md", "touren.php"},
         "touren.php", "1622534400"},
        {{d / "artikel/verein.md", d / "artikel/kontakt.md", "verein.php"}, "verein.php", "1620032700"},
    };
    for (const Cmd& cmd : cmds) {
        Result p = qb(cmd.args, c.path, {"TZ=Europe/Berlin", "SOURCE_DATE_EPOCH=" + cmd.stamp});
        ASSERT_EQ(p.status, 0) << p.out;
        EXPECT_EQ(t[cmd.page], slurp(c / cmd.page)) << cmd.page;
    }
    for (const char* e : {"herbst", "winter"}) {
        std::string stamp = std::string(e) == "herbst" ? "1633190400" : "1638347400";
        ASSERT_EQ(qb({d / ("neuigkeiten/" + std::string(e) + ".md"), "neuigkeiten.php"}, c.path,
                     {"TZ=Europe/Berlin", "SOURCE_DATE_EPOCH=" + stamp})
                      .status,
                  0);
    }
    EXPECT_EQ(t["neuigkeiten.php"], slurp(c / "neuigkeiten.php"));
    EXPECT_NE(t["neuigkeiten.xml"].find("<title>Neues # &apos; &quot; $ &amp; aus dem Verein</title>"), std::string::npos);
    EXPECT_EQ(t["img/berg.jpg"], "BERG- -auto-orient -resize 800x800> -strip -quality 82\n");
    EXPECT_EQ(t["img/plan.svg"], "<svg/>");
    EXPECT_EQ(t["dateien/weg.gpx"], "<gpx/>");
    EXPECT_NE(t["assets/include/bilder.php"].find("img/see.jpg"), std::string::npos);
    EXPECT_EQ(t["robots.txt"], "User-agent: *\nAllow: /\nSitemap: https://x.example/verein/sitemap.xml\n");
    EXPECT_NE(t["sitemap.xml"].find("<loc>https://x.example/verein/touren.php</loc>\n    <lastmod>2021-06-01T10:00:00+02:00"),
              std::string::npos);

    // Nothing changed: nothing written, not even the record.
    struct stat before, after;
    ASSERT_EQ(::stat((d / "public/touren.php").c_str(), &before), 0);
    r = build(d.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("0 Dateien geschrieben, 0 gelöscht"), std::string::npos) << r.out;
    ASSERT_EQ(::stat((d / "public/touren.php").c_str(), &after), 0);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(before.st_ino, after.st_ino);
    // Its article saved again as it was (its date is in its block): the
    // page is made again, the same bytes come out, the file stays as it was.
    ASSERT_EQ(::utimensat(AT_FDCWD, (d / "artikel/touren.md").c_str(), nullptr, 0), 0);
    r = build(d.path);
    EXPECT_NE(r.out.find("0 Dateien geschrieben"), std::string::npos) << r.out;
    ASSERT_EQ(::stat((d / "public/touren.php").c_str(), &after), 0);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST(Website, EveryEditLeavesWhatACleanBuildWrites)
{
    TempDir d;
    make_site(d.path);
    ASSERT_EQ(build(d.path).status, 0);
    const std::string s = d.path;
    struct Edit {
        const char* what;
        std::function<void()> apply;
        const char* shows;  // in the run's report
        std::function<void(Tree&)> check = nullptr;  // of the output afterwards
    };
    // A file's time, for dates that SOURCE_DATE_EPOCH does not clamp.
    auto dated = [&](const std::string& path, std::time_t when) {
        const timespec t[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (s + "/" + path).c_str(), t, 0), 0);
    };
    const std::string lines_end = "viele\nZeilen";
    const Edit edits[] = {
        {"article changed", [&] { spit(s + "/artikel/touren.md", slurp(s + "/artikel/touren.md") + "Mehr.\n"); },
         "geschrieben: touren.php"},
        {"photo with a blank", [&] { put_file(s + "/img/Foto 1.jpg", "F1"); }, "geschrieben: img/Foto 1.jpg"},
        {"photo with & and ()", [&] { put_file(s + "/img/Fest&Feier (2).jpg", "FF"); }, "img/Fest&Feier (2).jpg"},
        {"that photo removed", [&] { ::unlink((s + "/img/Fest&Feier (2).jpg").c_str()); },
         "gelöscht: img/Fest&Feier (2).jpg"},
        {"photo with % and []", [&] { put_file(s + "/img/Rabatt 50%d [1].jpg", "R"); }, "geschrieben: img/Rabatt 50%d [1].jpg"},
        {"page with umlaut and blank",
         [&] { put_file(s + "/artikel/Über uns.md", "---\ntitel: \"Über # ' \\\" $ &\"\n---\n\nText.\n"); },
         "geschrieben: Über uns.php"},
        {"page renamed",
         [&] { ::rename((s + "/artikel/Über uns.md").c_str(), (s + "/artikel/wir.md").c_str()); },
         "gelöscht: Über uns.php"},
        {"entry added", [&] { put_file(s + "/neuigkeiten/fruehling.md", "---\nveroeffentlicht: 2022-03-01\n---\n\nJa.\n"); },
         "geschrieben: neuigkeiten.xml"},
        {"entry deleted", [&] { ::unlink((s + "/neuigkeiten/herbst.md").c_str()); }, "geschrieben: neuigkeiten.php"},
        {"draft", [&] { put_file(s + "/artikel/plan.md", "---\ntitel: Plan\nentwurf: ja\n---\n\nGeheim.\n"); },
         "Website: 4 Seiten"},
        {"draft published", [&] { put_file(s + "/artikel/plan.md", "---\ntitel: Plan\nentwurf: nein\n---\n\nJa.\n"); },
         "geschrieben: plan.php"},
        {"photo settings", [&] { spit(s + "/website.yaml", slurp(s + "/website.yaml") + "bild_qualitaet: 70\n"); },
         "geschrieben: img/berg.jpg"},
        {"carousel list", [&] { spit(s + "/bilder.txt", "see.jpg\n"); }, "geschrieben: assets/include/bilder.php"},
        {"download shortened to a prefix", [&] { spit(s + "/dateien/weg.gpx", "<gp"); }, "geschrieben: dateien/weg.gpx"},
        {"download removed", [&] { ::unlink((s + "/dateien/weg.gpx").c_str()); }, "gelöscht: dateien/weg.gpx",
         [&](Tree&) { EXPECT_FALSE(exists(s + "/public/dateien")) << "an emptied folder stays"; }},
        {"webp photo", [&] { put_file(s + "/img/neu.WEBP", "W"); }, "1 Foto umgewandelt"},
        {"draft entry", [&] { put_file(s + "/neuigkeiten/plan.md", "---\nveroeffentlicht: 2022-05-01\nentwurf: ja\n---\n\nP\n"); },
         "2 Einträge"},
        {"page without title", [&] { put_file(s + "/artikel/ohne-titel.md", "---\nohnestempel: ja\n---\n\nText.\n"); },
         "geschrieben: ohne-titel.php",
         [](Tree& t) { EXPECT_NE(t["ohne-titel.php"].find("$titel = \"ohne-titel\";"), std::string::npos); }},
        {"page kept from robots", [&] { put_file(s + "/artikel/intern.md", "---\ntitel: I\nrobots: none\n---\n\nI\n"); },
         "geschrieben: intern.php",
         [](Tree& t) {
             EXPECT_EQ(t["sitemap.xml"].find("intern.php"), std::string::npos);
             EXPECT_NE(t["sitemap.xml"].find("touren.php"), std::string::npos);
         }},
        {"menu page", [&] {
             put_file(s + "/karten.txt", "img/see.jpg|touren.php|See|Eine Karte\n");
             put_file(s + "/artikel/karten.md", "---\ntitel: K\nmenuedatei: karten.txt\n---\n\nK\n");
         },
         "geschrieben: karten.php"},
        {"menu file changed", [&] { spit(s + "/karten.txt", "img/see.jpg|touren.php|See|Zwei Karten\n"); },
         "geschrieben: karten.php"},
        {"page with a line end in its name", [&] { put_file(s + "/artikel/" + lines_end + ".md", "---\ntitel: Z\n---\n\nZ\n"); },
         "geschrieben: viele\nZeilen.php"},
        {"that page removed", [&] { ::unlink((s + "/artikel/" + lines_end + ".md").c_str()); }, "gelöscht: viele\nZeilen.php"},
        {"second part changed", [&] { spit(s + "/artikel/kontakt.md", "## Kontakt neu\n"); }, "geschrieben: verein.php"},
        // A merged page is as new as its newer part.
        {"second part dated", [&] { dated("artikel/verein.md", 1546300800); dated("artikel/kontakt.md", 1577880000); },
         "geschrieben: sitemap.xml",
         [](Tree& t) {
             EXPECT_NE(t["sitemap.xml"].find("verein.php</loc>\n    <lastmod>2020-01-01T13:00:00+01:00"), std::string::npos)
                 << t["sitemap.xml"];
         }},
        {"page deleted", [&] { ::unlink((s + "/artikel/plan.md").c_str()); }, "gelöscht: plan.php"},
        {"page with a tab in its name", [&] { put_file(s + "/artikel/a\tb.md", "---\ntitel: Tab\n---\n\nT\n"); },
         "geschrieben: a\tb.php"},
        {"that page removed", [&] { ::unlink((s + "/artikel/a\tb.md").c_str()); }, "gelöscht: a\tb.php"},
        // A record larger than one read, and the links of unchanged pages kept from it.
        {"600 pages", [&] {
             for (int i = 0; i < 600; ++i)
                 put_file(s + "/artikel/viele-seiten-mit-langem-namen-" + std::to_string(i) + ".md",
                          "---\ntitel: V\n---\n\n[weg](fehlt.php)\n");
         },
         "600 Warnungen"},
        {"nothing changed", [] {}, "0 Dateien geschrieben, 0 gelöscht, 600 Warnungen"},
        {"outside renderer", [&] {
             put_file(s + "/render.sh", "#!/bin/sh\necho \"<p>gerendert $1</p>\"\ncat \"$2\"\n");
             ::chmod((s + "/render.sh").c_str(), 0755);
             spit(s + "/website.yaml", slurp(s + "/website.yaml") + "render: " + s + "/render.sh  --mit\n");
         },
         "geschrieben: index.php",
         [](Tree& t) { EXPECT_NE(t["index.php"].find("<p>gerendert --mit</p>"), std::string::npos) << t["index.php"]; }},
        {"base address", [&] { spit(s + "/website.yaml", slurp(s + "/website.yaml") + "basis_url: https://y.example/\n"); },
         "Fehler"},
    };
    for (const Edit& e : edits) {
        e.apply();
        Result r = build(s);
        if (std::string(e.shows) == "Fehler") {
            // A repeated key names file and line and changes nothing.
            EXPECT_NE(r.status, 0) << e.what;
            EXPECT_NE(r.out.find("website.yaml in Zeile"), std::string::npos) << e.what << r.out;
            continue;
        }
        ASSERT_EQ(r.status, 0) << e.what << "\n" << r.out;
        EXPECT_NE(r.out.find(e.shows), std::string::npos) << e.what << "\n" << r.out;
        Tree now = tree(s + "/public");
        EXPECT_EQ(now, clean_build(s)) << e.what;
        if (e.check)
            e.check(now);
    }
    // A file put in by hand stays, named, unless another tool writes it (behalten); a link to that is no dead link.
    put_file(s + "/public/google123.html", "x");
    put_file(s + "/public/extra/statistik.js", "x");
    spit(s + "/artikel/touren.md", "---\ntitel: T\n---\n\n[s](extra/statistik.js)\n");
    spit(s + "/website.yaml", "basis_url: https://x.example/\nimagemagick: " + s + "/convert.sh\nbehalten:\n  - extra/*\n");
    Result r = build(s);
    EXPECT_NE(r.out.find("Warnung: public/google123.html stammt nicht aus dem Bau"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("statistik.js"), std::string::npos) << r.out;
    EXPECT_TRUE(exists(s + "/public/google123.html"));
}

TEST(Website, BadInputNamesFileAndLineAndChangesNothing)
{
    struct Case {
        const char* file;
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"website.yaml", "basis_url: https://x.example/\nbild_max: gross\n",
         "Fehler in website.yaml in Zeile 2: „bild_max“ braucht eine ganze Zahl ab 1"},
        {"website.yaml", "basis_url: https://x.example/\nausgabee: x\n",
         "Fehler in website.yaml in Zeile 2: „ausgabee“ ist keine Einstellung der Website"},
        {"website.yaml", "titel: x\n", "„basis_url“ fehlt"},
        {"website.yaml", "basis_url: https://x.example/\nhochladen_behalte: x\n",
         "Fehler in website.yaml in Zeile 2: „hochladen_behalte“ ist keine Einstellung der Website (gemeint ist "
         "wohl „hochladen_behalten“)"},
        {"website.yaml", "basis_url: https://x.example/\nhochladen_ssh_konfig: [a]\n",
         "Zeile 2: „hochladen_ssh_konfig“ braucht einen Text, keine Liste"},
        {"website.yaml", "basis_url: https://x.example/\nhochladen_ssh_konfig: \"a\\x7f\"\n",
         "Zeile 2: „hochladen_ssh_konfig“ enthält ein Steuerzeichen"},
        {"website.yaml", "basis_url: https://x.example/\nhochladen_behalten: {a: b}\n",
         "Zeile 2: „hochladen_behalten“ braucht einen Text oder eine Liste"},
        {"website.yaml", "basis_url: https://x.example/\nhochladen: \"ssh://x/a\\nb\"\n",
         "Zeile 2: „hochladen“ enthält ein Steuerzeichen"},
        {"website.yaml", "basis_url: https://x.example/\nhochladen_behalten:\n  - a\n  - \"b\\tc\"\n",
         "Zeile 2: „hochladen_behalten“ enthält ein Steuerzeichen"},
        {"website.yaml", "basis_url: ftp://x.example/\n", "ftp://x.example/"},
        {"artikel/touren.md", "---\ntitel: T\ntitle: T\n---\n", "Fehler in artikel/touren.md in Zeile 3"},
        {"artikel/touren.md", "---\ntitl: T\n---\n", "Fehler in artikel/touren.md in Zeile 2: „titl“"},
        {"artikel/verein.md", "---\nzweiterteil: fehlt.md\n---\n",
         "Fehler in artikel/verein.md in Zeile 2: „zweiterteil“ nennt den Artikel „fehlt.md“"},
        {"neuigkeiten/herbst.md", "---\nveroeffentlicht: gestern\n---\n", "Fehler in neuigkeiten/herbst.md in Zeile 2"},
        {"artikel/neuigkeiten.md", "---\ntitel: N\n---\n", "„neuigkeiten.php“, das schon ein anderer Teil"},
        {"img/kaputt.jpg", "KAPUTT", "Fehler: das Foto"},
        // Too large for the renderer: the news page fails with it, the older entries do not go alone.
        {"neuigkeiten/winter.md", "---\nveroeffentlicht: 2021-12-01 09:30\n---\n\n" + std::string(17 << 20, 'x'),
         "neuigkeiten/winter.md\" ist größer als"},
        // "+": added to what the file holds.
        {"website.yaml", "+behalten: [a\n", "Fehler in website.yaml in Zeile 6: die Datei ist kein gültiges YAML"},
        {"website.yaml", "+bild_max: 5\n", "„bild_max“ steht doppelt in der Datei (zuerst in Zeile 5)"},
        {"website.yaml", "+render: false\n", "Fehler: false kann „artikel/index.md“ nicht umwandeln"},
    };
    for (const Case& c : cases) {
        TempDir d;
        make_site(d.path);
        ASSERT_EQ(build(d.path).status, 0);
        Tree before = tree(d / "public");
        spit(d / c.file, c.text[0] == '+' ? slurp(d / c.file) + c.text.substr(1) : c.text);
        Result r = qb({"-g", "website"}, d.path, ENV);
        const std::string what = c.file + (": " + c.text.substr(0, 200));
        EXPECT_NE(r.status, 0) << what;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << what << "\n" << r.out;
        EXPECT_EQ(tree(d / "public"), before) << what;
    }
}

TEST(Website, LinksToNothingAreWarningsOrErrors)
{
    TempDir d;
    make_site(d.path);
    // Outside the site, a download mark, a folder and a code block are no dead links; a %20 is a blank.
    spit(d / "artikel/touren.md", "---\ntitel: T\ninhalt: fehlt.php\n---\n\n[a](index.php) [b](weg.php#x)\n"
                                  "![c](img/kein.jpg) <a href=\"dateien/weg.gpx\">d</a> [e](https://x.example/)\n"
                                  "[f](../andere/x.php) [g](dateien/weg.gpx%20download) [i](touren/) [j](Leer%20zeichen.php)\n"
                                  "\n```\n[h](nirgends.php)\n```\n");
    Result r = build(d.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Warnung: artikel/touren.md, Zeile 3: „fehlt.php“ gibt es in der Website nicht."),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Zeile 6: „weg.php“"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Zeile 7: „img/kein.jpg“"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Zeile 8: „Leer zeichen.php“"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("4 Warnungen"), std::string::npos) << r.out;
    // The page that held the link target goes: the link of an unchanged page is named too.
    ::unlink((d / "artikel/index.md").c_str());
    r = build(d.path, {"linkfehler=ja"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find("Fehler: artikel/touren.md, Zeile 6: „index.php“"), std::string::npos) << r.out;
}

TEST(Website, PagesAreDatedByTheirLastCommitUnlessChangedSince)
{
    ASSERT_EQ(std::system("git --version >/dev/null 2>&1"), 0) << "git is needed";
    TempDir d;
    make_site(d.path);
    // The site is a work tree of its own; commits at fixed times.
    auto git = [&](const std::string& args, const std::string& when) {
        std::string cmd = "cd '" + d.path + "' && GIT_CEILING_DIRECTORIES= GIT_AUTHOR_DATE='" + when +
                          "' GIT_COMMITTER_DATE='" + when + "' git -c user.name=T -c user.email=t@x.example " + args +
                          " >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << args;
    };
    git("init -q .", "");
    git("add -A", "");
    git("commit -q -m eins", "2020-02-02T12:00:00+0100");
    auto lastmod = [&](const std::string& page) {
        std::string map = slurp(d / "public/sitemap.xml");
        const std::string before = page + "</loc>\n    <lastmod>";
        std::size_t at = map.find(before);
        return at == std::string::npos ? std::string("fehlt") : map.substr(at + before.size(), 25);
    };
    auto date_in = [&](const std::string& page) {
        std::string text = slurp(d / ("public/" + page));
        std::size_t at = text.find("veröffentlicht: ");
        return at == std::string::npos ? std::string("fehlt") : text.substr(at, text.find('<', at) - at);
    };
    const timespec old_time[2] = {{1552000000, 0}, {1552000000, 0}};  // 2019-03-08 00:06:40 in Berlin
    struct Step {
        const char* what;
        std::function<void()> apply;
        const char* lastmod;  // of index.php (its block has no date)
        const char* stamp;
    };
    const Step steps[] = {
        {"committed", [] {}, "2020-02-02T12:00:00+01:00", "veröffentlicht: So, 2.2.2020 12:00"},
        {"changed since", [&] {
             spit(d / "artikel/index.md", slurp(d / "artikel/index.md") + "Mehr.\n");
             ASSERT_EQ(::utimensat(AT_FDCWD, (d / "artikel/index.md").c_str(), old_time, 0), 0);
         },
         "2019-03-08T00:06:40+01:00", "veröffentlicht: Fr, 8.3.2019 00:06"},
        // Committed without a change to the file: the page's date moves, its article does not.
        {"that change committed", [&] { git("commit -q -a -m zwei", "2020-04-04T10:00:00+0200"); },
         "2020-04-04T10:00:00+02:00", "veröffentlicht: Sa, 4.4.2020 10:00"},
    };
    for (const Step& st : steps) {
        st.apply();
        Result r = build(d.path);
        ASSERT_EQ(r.status, 0) << st.what << r.out;
        EXPECT_EQ(lastmod("https://x.example/verein/"), st.lastmod) << st.what;
        EXPECT_EQ(date_in("index.php"), st.stamp) << st.what;
        EXPECT_EQ(tree(d / "public"), clean_build(d.path)) << st.what;
    }
}

TEST(Website, KilledAtAnyMomentTheNextRunIsClean)
{
    TempDir d;
    make_site(d.path);
    for (int i = 0; i < 12; ++i)
        put_file(d / ("artikel/seite-" + std::to_string(i) + ".md"), "---\ntitel: S\n---\n\nText " + std::to_string(i) + "\n");
    ASSERT_EQ(build(d.path).status, 0);
    std::mt19937 rng(7);
    int killed = 0;
    unsigned last = 20000;  // microseconds
    for (int round = 0; round < 100; ++round) {
        // Every round an edit: a page changed, added or removed, an entry.
        std::string n = std::to_string(rng() % 16);
        const std::string article = d / ("artikel/seite-" + n + ".md");
        const bool had = exists(article);
        const std::string prior = had ? slurp(article) : "";
        if (round % 3 == 0)
            ::unlink((d / ("artikel/seite-" + n + ".md")).c_str());
        else
            put_file(d / ("artikel/seite-" + n + ".md"), "---\ntitel: S " + std::to_string(round) + "\n---\n\nNeu\n");
        Tree before = tree(d / "public");
        pid_t pid = ::fork();
        if (pid == 0) {
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::setenv("TZ", "Europe/Berlin", 1);
            ::setenv("SOURCE_DATE_EPOCH", "1620032700", 1);
            ::execl(QB_BINARY, QB_BINARY, "-g", "website", d.path.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // A moment within as long as the last run took, so that most kills
        // come while it runs, however fast this machine is.
        ::usleep(static_cast<useconds_t>(rng() % last));
        int st;
        if (::waitpid(pid, &st, WNOHANG) == 0) {
            killed += ::kill(pid, SIGKILL) == 0;
            ::waitpid(pid, &st, 0);
        }
        // Every file whole: as before, or as the next clean build has it.
        Tree clean = clean_build(d.path);
        for (const auto& [path, text] : tree(d / "public"))
            EXPECT_TRUE((before.count(path) && before[path] == text) || (clean.count(path) && clean[path] == text))
                << round << ": " << path;
        // Every second time the author takes the edit back before the next
        // run: what the killed run wrote must still be the run's to delete.
        if (round % 2 == 1) {
            if (had)
                spit(article, prior);
            else
                ::unlink(article.c_str());
            clean = clean_build(d.path);
        }
        auto t0 = std::chrono::steady_clock::now();
        ASSERT_EQ(build(d.path).status, 0);
        last = 1 + static_cast<unsigned>(
                       std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
        EXPECT_EQ(tree(d / "public"), clean) << round;
    }
    std::cout << "[ kill -9  ] " << killed << " of 100 runs killed while running\n";
    EXPECT_GT(killed, 50);
}

TEST(Website, EveryFailedCallIsReportedAndTheNextRunIsClean)
{
    ASSERT_EQ(std::system("strace -V >/dev/null 2>&1"), 0) << "strace is needed (make installs it)";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer runtime's own start-up calls would be failed too; the release build runs this";
#endif
    // In memory where there is some: hundreds of runs, each with its fsyncs.
    TempDir t;
    char shm[] = "/dev/shm/qbtest-XXXXXX";
    const std::string base = ::mkdtemp(shm) ? shm : t.path;
    struct Gone {
        std::string dir;
        ~Gone() { std::system(("rm -rf '" + dir + "'").c_str()); }
    } gone{base == t.path ? "" : base};
    auto d = [&](const std::string& n) { return base + "/" + n; };
    const std::string s = d("site");
    put_file(s + "/website.yaml", "basis_url: https://x.example/\n");
    put_file(s + "/artikel/a.md", "---\ntitel: A\n---\n\nA\n");
    put_file(s + "/artikel/b.md", "---\ntitel: B\n---\n\nB\n");
    put_file(s + "/neuigkeiten/n.md", "---\nveroeffentlicht: 2021-10-02\n---\n\nN\n");
    put_file(s + "/neuigkeiten/m.md", "---\nveroeffentlicht: 2021-11-02\n---\n\nM\n");
    put_file(s + "/img/plan.svg", "<svg/>");
    // The edit each failing run meets: a page changed, one added, one removed, a file removed.
    auto old_sources = [&] {
        spit(s + "/artikel/a.md", "---\ntitel: A\n---\n\nA\n");
        put_file(s + "/artikel/b.md", "---\ntitel: B\n---\n\nB\n");
        ::unlink((s + "/artikel/c.md").c_str());
        put_file(s + "/img/plan.svg", "<svg/>");
    };
    auto new_sources = [&] {
        spit(s + "/artikel/a.md", "---\ntitel: A2\n---\n\nA2\n");
        ::unlink((s + "/artikel/b.md").c_str());
        put_file(s + "/artikel/c.md", "---\ntitel: C\n---\n\nC\n");
        ::unlink((s + "/img/plan.svg").c_str());
    };
    const std::string calls = "openat,read,write,writev,fsync,close,rename,unlink,mkdir,rmdir,getdents64,newfstatat,"
                              "linkat,fcntl,flock,dup2,ftruncate,lseek,chdir";
    // UTC: a zone file that cannot be read makes libc fall back to UTC unnoticed.
    const std::vector<std::string> UTC = {"TZ=UTC", "SOURCE_DATE_EPOCH=1620032700"};
    auto traced = [&](const std::string& inject) {
        qbtest::Run r;
        r.wrap = {"strace", "-qq", "-o", d("strace.log"), "-e", "trace=" + calls};
        if (!inject.empty())
            r.wrap.insert(r.wrap.end(), {"-e", "inject=" + inject});
        r.args = {"-g", "website", s};
        r.env = UTC;
        return run(r);
    };
    new_sources();
    const Tree clean = clean_build(s, UTC);
    old_sources();
    ASSERT_EQ(build(s, {}, UTC).status, 0);
    const Tree before = tree(s + "/public");
    new_sources();
    ASSERT_EQ(traced("").status, 0);
    ASSERT_EQ(tree(s + "/public"), clean);
    std::map<std::string, int> count;
    for (const std::string& line : [&] {
             std::vector<std::string> v;
             std::string log = slurp(d("strace.log"));
             for (std::size_t at = 0, nl; at < log.size(); at = nl + 1) {
                 nl = log.find('\n', at);
                 v.push_back(log.substr(at, nl - at));
             }
             return v;
         }())
        if (line.find('(') != std::string::npos)
            ++count[line.substr(0, line.find('('))];
    old_sources();
    ASSERT_EQ(build(s, {}, UTC).status, 0);
    int runs = 0, failed = 0;
    for (const auto& [call, n] : count) {
        // A full disk, where a call can meet one.
        const bool writes = call == "write" || call == "writev" || call == "fsync" || call == "openat" ||
                            call == "mkdir" || call == "rename" || call == "linkat";
        for (int i = 1; i <= n * (writes ? 2 : 1); ++i) {
            const char* err = i > n ? "ENOSPC" : "EIO";
            const int when = i > n ? i - n : i;
            // Each run starts from a clean build of the old sources.
            new_sources();
            Result r = traced(call + ":error=" + err + ":when=" + std::to_string(when));
            std::string what = call + " #" + std::to_string(when) + " " + err;
            ++runs;
            Tree now = tree(s + "/public");
            if (r.status == 0) {
                EXPECT_EQ(now, clean) << what << ": status 0 but not a clean build";
            } else {
                ++failed;
                EXPECT_FALSE(r.out.empty() && r.err.empty()) << what << ": status " << r.status << " without a message";
                for (const auto& [path, text] : now)
                    EXPECT_TRUE((before.count(path) && before.at(path) == text) ||
                                (clean.count(path) && clean.at(path) == text))
                        << what << ": " << path << " is neither old nor new";
                // A stale file goes only once everything new is in place.
                bool deleted = false;
                for (const auto& [path, text] : before)
                    deleted = deleted || (!clean.count(path) && !now.count(path));
                for (const auto& [path, text] : clean)
                    EXPECT_TRUE(!deleted || (now.count(path) && now.at(path) == text))
                        << what << ": stale files deleted before " << path << " was in place";
            }
            // The next run makes a clean build, of the new sources or, every
            // other time, of the old ones again: what the failed run left
            // must be known to it.
            if (i % 2) {
                ASSERT_EQ(build(s, {}, UTC).status, 0) << what;
                EXPECT_EQ(tree(s + "/public"), clean) << what << ": the next run is no clean build";
            }
            old_sources();
            ASSERT_EQ(build(s, {}, UTC).status, 0) << what;
            EXPECT_EQ(tree(s + "/public"), before) << what << ": the next run is no clean build of the old sources";
        }
    }
    std::cout << "[ faults   ] " << runs << " runs of -g website with one failed call, " << failed << " failed cleanly\n";
    EXPECT_GT(failed, 50);
}

TEST(Website, OneSettingForAScriptComesThroughByteForByte)
{
    TempDir d;
    put_file(d / "site/website.yaml",
             "basis_url: https://x.example/\n"
             "hochladen: 'ftp://autor@x.example/~/Wandern # 1 & \"mehr\" $HOME'\n"
             "hochladen_ssh_konfig: \"~/ssh konfig/Peter's #1 & \\\"x\\\" $HOME.cfg\"\n"
             "hochladen_behalten:\n  - google*.html\n  - \"Übersicht 'alt' #2 & \\\"$x\\\".txt\"\n"
             "behalten: [\"a\\nb\"]\nbild_max: 900\n");
    struct Case {
        std::vector<std::string> args;  // after -g einstellung
        std::string cwd;
        int status;
        std::string out;
    };
    const Case cases[] = {
        {{"site", "hochladen"}, d.path, 0, "ftp://autor@x.example/~/Wandern # 1 & \"mehr\" $HOME\n"},
        {{"hochladen_ssh_konfig"}, d / "site", 0, "~/ssh konfig/Peter's #1 & \"x\" $HOME.cfg\n"},
        {{d / "site/", "hochladen_behalten"}, ".", 0, "google*.html\nÜbersicht 'alt' #2 & \"$x\".txt\n"},
        // Unset: nothing; a default: its value.
        {{"titel"}, d / "site", 0, ""},
        {{"ausgabe"}, d / "site", 0, "public\n"},
        {{"bild_max"}, d / "site", 0, "900\n"},
        {{"entwuerfe"}, d / "site", 0, "nein\n"},
        {{"hochladen_behalte"}, d / "site", 254,
         "Fehler in der Kommandozeile: „hochladen_behalte“ ist keine Einstellung der Website (gemeint ist wohl "
         "„hochladen_behalten“)!\n"},
        {{"behalten"}, d / "site", 254,
         "Fehler in website.yaml: „behalten“ hat einen Eintrag mit Zeilenumbruch, der sich nicht zeilenweise "
         "ausgeben lässt!\n"},
        {{"fehlt", "hochladen"}, d.path, 254, "Fehler: die Einstellungen der Website \"fehlt/website.yaml\" fehlen"},
        {{}, d.path, 254, "------ Fehler ----\nfalsche Parameter!"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-g", "einstellung"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = qb(args, c.cwd);
        EXPECT_EQ(r.status, c.status) << r.out;
        if (c.status == 0)
            EXPECT_EQ(r.out, c.out);
        else
            EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.out;
    }
    // A misspelt key anywhere in the file fails every question, as it fails the run.
    spit(d / "site/website.yaml", "basis_url: https://x.example/\nhochladen: ssh://x/a\nhochladn_behalten: x\n");
    Result r = qb({"-g", "einstellung", "hochladen"}, d / "site");
    EXPECT_EQ(r.status, 254);
    EXPECT_EQ(r.out.rfind("Fehler in website.yaml in Zeile 3: „hochladn_behalten“", 0), 0u) << r.out;
}

TEST(Website, MovingAnOldMakefileCarriesItsUploadTarget)
{
    // umziehen.pl takes the values as make read them (comment cut, $(HOME)
    // as ~), a password never; -g einstellung reads them back.
    struct Case {
        const char* yaml;  // website.yaml before, or none
        const char* makefile;
        const char* values;  // hochladen, hochladen_behalten, hochladen_ssh_konfig
    };
    const Case cases[] = {
        {nullptr,
         "BASIS_URL = https://x.example/\nDEPLOY = ssh://name@x.example:2222/~/html   # Ziel\n"
         "DEPLOY_BEHALTEN = google*.html Statistik\\ 2024/ \\#ab \"x\"\nDEPLOY_SSH_CONFIG ?= $(HOME)/.ssh/wandern konfig\n",
         "ssh://name@x.example:2222/~/html\n|google*.html\nStatistik\\\n2024/\n#ab\n\"x\"\n|~/.ssh/wandern konfig\n"},
        {"basis_url: https://x.example/\n", "DEPLOY = ftp://autor:Geheim@x.example/html\nDEPLOY_BEHALTEN = a\n", "|a\n|"},
        {"basis_url: https://x.example/\nhochladen: ftp://x.example/neu\n", "DEPLOY = ftp://x.example/alt\n",
         "ftp://x.example/neu\n||"},
    };
    for (const Case& c : cases) {
        TempDir d;
        spit(d / "alt.mk", c.makefile);
        if (c.yaml)
            spit(d / "website.yaml", c.yaml);
        std::string cmd = "cd '" + d.path + "' && perl " QB_SOURCE_DIR "/examples/site/umziehen.pl alt.mk >aus.txt 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << slurp(d / "aus.txt");
        EXPECT_EQ(slurp(d / "aus.txt").find("Geheim"), std::string::npos);
        std::string got;
        for (const char* name : {"hochladen", "|hochladen_behalten", "|hochladen_ssh_konfig"}) {
            Result r = qb({"-g", "einstellung", name[0] == '|' ? name + 1 : name}, d.path);
            EXPECT_EQ(r.status, 0) << r.out;
            got += (name[0] == '|' ? "|" : "") + r.out;
        }
        EXPECT_EQ(got, c.values) << c.makefile;
    }
}
