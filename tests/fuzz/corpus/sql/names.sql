CREATE TABLE [Order Details] ([Unit Price] TEXT, `Qty` TEXT)
INSERT INTO [Order Details] VALUES ('1.5', '2')
INSERT INTO `Order Details` (`Unit Price`) VALUES ('3')
SELECT [Unit Price], Qty FROM [Order Details]
SELECT COUNT(*) FROM Order_Details
SELECT Qty FROM [Order Details$]
CREATE TABLE [Sheet Only$] (a TEXT)
INSERT INTO [Sheet Only$] VALUES ('x')
SELECT * FROM [Sheet Only$]
SELECT * FROM [Sheet Only]
CREATE TABLE abcdefghijklmnopqrstuvwxyz12345 (a TEXT)
CREATE TABLE abcdefghijklmnopqrstuvwxyz123456 (a TEXT)
CREATE TABLE [a:b] (a TEXT)
CREATE TABLE [a*b] (a TEXT)
CREATE TABLE `a/b` (a TEXT)
CREATE TABLE `a?b` (a TEXT)
CREATE TABLE `a\b` (a TEXT)
CREATE TABLE `a[b` (a TEXT)
CREATE TABLE t2 (a TEXT, A TEXT)
CREATE TABLE AB12 (a TEXT)
INSERT INTO AB12 VALUES ('cell-like')
SELECT * FROM AB12
CREATE TABLE [select] ([from] TEXT)
INSERT INTO [select] VALUES ('kw')
SELECT [from] FROM [select]
CREATE TABLE both (a TEXT)
INSERT INTO both VALUES ('by name')
SELECT * FROM [both$]
INSERT INTO [both$] VALUES ('by sheet')
SELECT * FROM [both$]
SELECT * FROM both
INSERT INTO both VALUES ('again by name')
SELECT * FROM [both$A1:A3]
CREATE TABLE [a b] (x TEXT)
CREATE TABLE a_b (x TEXT)
CREATE TABLE [a-b] (x TEXT)
SELECT * FROM [a-b]
