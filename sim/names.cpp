/*
 * Defines the fixed word tables declared in names.h, each followed by its element count. Including
 * the header here matters for linking: a const object at namespace scope is private to its source
 * file unless an extern declaration came first. The header leaves the array bounds open, so other
 * files need the counts to know where a table ends.
 */
#include "names.h"

namespace sim::names {

// The first eleven rows have the lottery flag set, the other ten do not. Two rows have a null
// Chinese name, so test zh before building a std::string from it.
LeagueName const kLeagues[] = {
    { "Premier League", "英超", true },
    { "La Liga", "西甲", true },
    { "Serie A", "意甲", true },
    { "Bundesliga", "德甲", true },
    { "Ligue 1", "法甲", true },
    { "Eredivisie", "荷甲", true },
    { "Primeira Liga", "葡超", true },
    { "Chinese Super League", "中超", true },
    { "J1 League", "日职联", true },
    { "K League 1", "韩K联", true },
    { "Championship", "英冠", true },
    { "Super Lig", "土超", false },
    { "Belgian Pro League", "比甲", false },
    { "Scottish Premiership", "苏超", false },
    { "A-League Men", "澳超", false },
    { "Saudi Pro League", "沙特联", false },
    { "Brasileirao Serie A", "巴西甲", false },
    { "Liga Profesional", "阿甲", false },
    { "Urvalsdeild", nullptr, false },
    { "Meistriliiga", "", false },
    { "Premier Division", nullptr, false },
};
// The division works here because the array's bound is known; with just the header, sizeof on the
// table would not compile. It follows added rows by itself: 21 rows now.
size_t const kLeagueCount = sizeof kLeagues / sizeof kLeagues[0];

// No zh is null in this table, though Pair allows it. With the ten club words, the 48 cities allow
// 480 different pairs.
Pair const kCities[] = {
    { "Ashford", "阿什福德" },
    { "Bramley", "布拉姆利" },
    { "Carden", "卡登" },
    { "Dunmore", "邓莫尔" },
    { "Eastvale", "伊斯特维尔" },
    { "Fairhaven", "费尔黑文" },
    { "Glenrock", "格伦罗克" },
    { "Harlow", "哈洛" },
    { "Ironbridge", "艾恩布里奇" },
    { "Kingsport", "金斯波特" },
    { "Lakemont", "莱克蒙特" },
    { "Marston", "马斯顿" },
    { "Northam", "诺瑟姆" },
    { "Oakfield", "奥克菲尔德" },
    { "Portwell", "波特韦尔" },
    { "Queensbury", "昆斯伯里" },
    { "Redcliff", "雷德克里夫" },
    { "Stonebury", "斯通伯里" },
    { "Thornton", "桑顿" },
    { "Upton", "阿普顿" },
    { "Valeport", "维尔波特" },
    { "Westbrook", "韦斯特布鲁克" },
    { "Yarrow", "亚罗" },
    { "Zelmont", "泽尔蒙特" },
    { "Alcona", "阿尔科纳" },
    { "Berida", "贝里达" },
    { "Castelo", "卡斯特洛" },
    { "Dorvia", "多尔维亚" },
    { "Esterra", "埃斯特拉" },
    { "Folmar", "福尔马" },
    { "Granzia", "格兰齐亚" },
    { "Hallberg", "哈尔贝格" },
    { "Isvik", "伊斯维克" },
    { "Jarnfeld", "亚恩费尔德" },
    { "Kolmar", "科尔马" },
    { "Lindau", "林道" },
    { "Montreva", "蒙特雷瓦" },
    { "Norvik", "诺维克" },
    { "Ostrava Nova", "新俄斯特" },
    { "Pellaro", "佩拉罗" },
    { "Quintara", "昆塔拉" },
    { "Rivona", "里沃纳" },
    { "Sanvero", "桑韦罗" },
    { "Tarvisa", "塔尔维萨" },
    { "Ulmara", "乌尔马拉" },
    { "Velsen", "费尔森" },
    { "Wendorf", "文多夫" },
    { "Xantis", "桑蒂斯" },
};
size_t const kCityCount = sizeof kCities / sizeof kCities[0];

Pair const kClubWords[] = {
    { "United", "联" },
    { "City", "城" },
    { "FC", "足球俱乐部" },
    { "Athletic", "竞技" },
    { "Rovers", "流浪者" },
    { "Wanderers", "漫游者" },
    { "Sporting", "体育" },
    { "Town", "镇" },
    { "Olympic", "奥林匹克" },
    { "Dynamo", "迪纳摩" },
};
size_t const kClubWordCount = sizeof kClubWords / sizeof kClubWords[0];

char const* const kSurnames[] = { "Silva", "Müller", "Rossi", "Novak", "Kowalski", "Jensen", "Tanaka", "Kim",
    "Zhang", "Wang", "Okafor", "Mensah", "Haddad", "Costa", "Moreau", "Dubois", "Larsen", "Hughes", "Walsh",
    "Petrov", "Ivanov", "Santos", "Ferreira", "Nakamura", "Park", "Liu", "Chen", "Garcia", "Lopez", "Martin" };
size_t const kSurnameCount = sizeof kSurnames / sizeof kSurnames[0];

// The 22 given names and 30 surnames allow 660 full names.
char const* const kGivenNames[] = { "Alex", "Ben", "Carlos", "David", "Emil", "Felix", "Hugo", "Ivan", "Jonas",
    "Kenji", "Leo", "Marco", "Nico", "Omar", "Pedro", "Rafael", "Sami", "Tomas", "Victor", "Wei", "Yuki", "Jun" };
size_t const kGivenNameCount = sizeof kGivenNames / sizeof kGivenNames[0];

}
