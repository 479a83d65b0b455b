/*
 * Keeps the genre vocabulary as one text of items separated by "|" and derives both list forms
 * from it. selectorItems() splits that text and drops the empty piece after the last separator.
 * names() then drops the leading "Alle" from that list and builds the result only once.
 */
#include "GenreVocabulary.h"

using namespace Qt::StringLiterals;

namespace GenreVocabulary {

QString selectorText()
{
    return u"Alle|00s|50s|60s|70s|80s|90s|Acapella|Acid Punk|Acoustic|Album Rock|Alternative|"
           "Alternative Rock|Ambient|Avantgarde|Ballad|Bass|Beat|Bebob|Big Band|Black Metal|"
           "Bluegrass|Blues|BritPop|Cabaret|Celtic|Chanson|Charts|Chillout|Chorus|Christian|"
           "Christian Rock|Classic Hits|Classic Rock|Classical|Club|Club-House|Comedy|Country|"
           "Cult|Dance|Death Metal|Disco|Duet|Electro|Ethnic|Eurodance|Euro-House|Euro-Techno|"
           "Evergreen|Film Musik|Folk|Folklore|Folk-Rock|Funk|Fussball|Gospel|Gothic|"
           "Gothic Rock|Grunge|Hard Rock|Hardcore|Heavy Metal|Hip-Hop|Hits|Hörspiel|House|"
           "Humour|Independent|Indie|Indie Rock|Industrial|Info|Instrumental|Instrumental Pop|"
           "Instrumental Rock|Italo|Jazz|Jazz/Funk|Jungle|Kids|Klassik|Kultur|Latin|Live Music|"
           "Lounge|Love Songs|Maxi Versions|Meditative|Merengue|Metal|Misc|Musical|"
           "National Folk|New Age|New Wave|News|Oldies|Opera|Other|Party Music|Politik|Polka|"
           "Pop|Power Ballad|Progressive Rock|Psychadelic|Psychedelic Rock|Punk|Punk Rock|Rap|"
           "Rave|Reggae|Retro|Revival|Rhythmic Soul|RnB|Rock|Rock and Roll|Salsa|Samba|Satire|"
           "Schlager|Service|Slow Jam|Slow Rock|Soft Rock|Soul|Sound Clip|Soundtrack|Sport|"
           "Student|Swing|Symphonic Rock|Synthpop|Tango|Techno|Thrash Metal|Top 1000|Top 2000|"
           "Top 40|Trance|Urban|Various|Vocal|Volksmusik|Wissen|"_s;
}

QStringList selectorItems()
{
    // split keeps empty pieces by default, so a text that ends in "|" yields one empty last piece:
    // "Alle|00s|" splits into "Alle", "00s" and "".
    QStringList pieces = selectorText().split(u'|');
    pieces.removeLast(); // the empty piece after the final separator is no genre
    return pieces;
}

const QStringList &names()
{
    // mid(1) drops the first item, "Alle", so only genre names remain. The static is built on the
    // first call and is then returned by reference, so every caller shares one list.
    static const QStringList list = selectorItems().mid(1);
    return list;
}

} // namespace GenreVocabulary
