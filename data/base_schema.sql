-- The local database as it stood before the first schema step; the steps of the
-- upgrader build everything else on top of it.

CREATE TABLE 用户权限表 (
    用户名称 varchar(50),
    子用户名 varchar(50),
    用户类型 varchar(1)
);

CREATE TABLE 服务器列表 (
    服务器名 varchar(50) UNIQUE,
    服务器地址 varchar(100),
    服务器端口 varchar(10),
    选定标志 integer,
    自定义标志 integer,
    系统标记 varchar(10)
);

-- NUMERIC like the old decimal column: a stored '3.0' reads back as the whole number 3,
-- which the upgrader then counts as 3.01.
CREATE TABLE 数据库版本控制 (
    本地数据库版本 NUMERIC,
    更新日期 varchar(20),
    有效标记 varchar(1)
);

CREATE TABLE 行业明细表 (
    编号 INTEGER PRIMARY KEY AUTOINCREMENT,
    行业名称 varchar(50),
    行业代码 varchar(2),
    行业标记 varchar(10)
);

CREATE TABLE 表名表 (
    N1 varchar(50),
    N2 varchar(20),
    N3 varchar(10),
    N4 varchar(10),
    N5 varchar(1),
    N6 varchar(1)
);

-- The two columns hold each other's content: 发票名称 the kind code, 发票种类代码 the name.
CREATE TABLE 网络发票代码表 (
    发票种类代码 varchar(100),
    发票名称 varchar(100)
);

CREATE TABLE 网络发票开票记录主表 (
    开票记录流水号 varchar(15) NOT NULL PRIMARY KEY,
    发票名称 varchar(100),
    发票种类代码 varchar(7),
    印刷发票代码 varchar(12),
    印刷发票号码 varchar(8),
    税务机关 varchar(11),
    加密码 varchar(10),
    机打发票代码 varchar(12),
    机打发票号码 varchar(8),
    原错误发票代码 varchar(12),
    原错误发票号码 varchar(8),
    金额小写 currency,
    防伪码 varchar(250),
    查询码 varchar(20),
    发票状态 varchar(1),
    作废原因 varchar(200),
    纳税人流水号 varchar(15),
    纳税人名称 varchar(100),
    纳税人识别号 varchar(20),
    收款方标记 varchar(1),
    付款方名称 varchar(255),
    付款方电话 varchar(30),
    付款方证件号码 varchar(20),
    付款方标记 varchar(1),
    开票人 varchar(30),
    开票日期 varchar(10),
    征税情况 varchar(1),
    打印次数 Int,
    记账状态 varchar(1),
    记账日期 varchar(10),
    广告语 varchar(255),
    分用户号 varchar(10),
    金额大写 varchar(255),
    备注 varchar(255)
);

-- The sample invoices of the print adjustment: the main table's columns, plus the
-- columns of the old sample rows that only this table keeps.
CREATE TABLE 打印调试 (
    开票记录流水号 varchar(15) NOT NULL PRIMARY KEY,
    发票名称 varchar(100),
    发票种类代码 varchar(7),
    印刷发票代码 varchar(12),
    印刷发票号码 varchar(8),
    税务机关 varchar(11),
    加密码 varchar(10),
    机打发票代码 varchar(12),
    机打发票号码 varchar(8),
    原错误发票代码 varchar(12),
    原错误发票号码 varchar(8),
    金额小写 currency,
    防伪码 varchar(250),
    查询码 varchar(20),
    发票状态 varchar(1),
    作废原因 varchar(200),
    纳税人流水号 varchar(15),
    纳税人名称 varchar(100),
    纳税人识别号 varchar(20),
    收款方标记 varchar(1),
    付款方名称 varchar(255),
    付款方电话 varchar(30),
    付款方证件号码 varchar(20),
    付款方标记 varchar(1),
    开票人 varchar(30),
    开票日期 varchar(10),
    征税情况 varchar(1),
    打印次数 Int,
    记账状态 varchar(1),
    记账日期 varchar(10),
    广告语 varchar(255),
    分用户号 varchar(10),
    金额大写 varchar(255),
    备注 varchar(255),
    项目名称 varchar(255),
    项目编号 varchar(20),
    不动产楼牌号 varchar(50),
    建筑面积 Double,
    套内面积 Double,
    单价 Double,
    款项性质 varchar(20),
    录入人员代码 varchar(30),
    录入时间 varchar(10),
    修改人代码 varchar(30),
    修改时间 varchar(10),
    下载标记 varchar(1)
);

CREATE TABLE 澜州省税收通用发票明细 (
    开票记录明细流水号 varchar(15),
    开票记录流水号 varchar(15),
    项目名称 varchar(255),
    金额 currency,
    备注 varchar(255)
);

CREATE TABLE 澜州省建筑安装业发票明细 (
    开票记录明细流水号 varchar(15),
    开票记录流水号 varchar(15),
    项目名称 varchar(255),
    项目编号 varchar(20),
    结算项目 varchar(255),
    完税证号 varchar(100),
    金额 currency,
    备注 varchar(200)
);

CREATE TABLE 澜州省销售不动产业发票明细 (
    开票记录明细流水号 varchar(15),
    开票记录流水号 varchar(15),
    项目名称 varchar(255),
    项目编号 varchar(20),
    不动产楼牌号 varchar(50),
    建筑面积 Double,
    套内面积 Double,
    单价 Double,
    税款性质 varchar(20),
    金额 currency,
    备注 varchar(200)
);

-- What the lists and lookups filter by.
CREATE INDEX 主表_开票日期 ON 网络发票开票记录主表(开票日期);
CREATE INDEX 主表_发票状态 ON 网络发票开票记录主表(发票状态);
CREATE INDEX 主表_印刷发票 ON 网络发票开票记录主表(印刷发票代码, 印刷发票号码);
CREATE INDEX 主表_机打发票 ON 网络发票开票记录主表(机打发票代码, 机打发票号码);
CREATE INDEX 主表_分用户号 ON 网络发票开票记录主表(分用户号);
CREATE INDEX 通用明细_开票记录流水号 ON 澜州省税收通用发票明细(开票记录流水号);
CREATE INDEX 建安明细_开票记录流水号 ON 澜州省建筑安装业发票明细(开票记录流水号);
CREATE INDEX 不动产明细_开票记录流水号 ON 澜州省销售不动产业发票明细(开票记录流水号);
