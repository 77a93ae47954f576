SELECT * FROM Orders WHERE OrderID = '10248' OR Freight IS NULL
SELECT COUNT(*) FROM [Orders$]
select n, f, d, b, t from Typed where n > 0 and b = TRUE
INSERT INTO Typed VALUES (2147483648, 1e-310, '1899-12-30', FALSE, 'yyyyyyyyyyyyyyyyyyyy')
INSERT INTO `Orders` (`ShipName`) VALUES ('x''y')
SELECT ShipName FROM Orders WHERE ShipName LIKE 'T%' AND NOT (Freight = '')
DROP TABLE Orders
SELECT * FROM Orders
DROP TABLE [Typed$]
